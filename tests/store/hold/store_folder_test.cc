// The one-time copy of an older installation's files into the store, on
// temporary folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "store/base/paths.h"
#include "store/files/files.h"
#include "store/hold/takeover.h"
#include "store/vault/access_code.h"
#include "support/fault_env.h"
#include "support/fault_sweep.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

namespace tresoria {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::WriteAll;

// An old system folder beside a prepared, empty new store.
class MigrateTest : public testing::StoreTest {
 protected:
  // The store folder is prepared before any test writes into ctx_.paths, and the old folder is
  // created so each case starts with an old folder that exists, even when it holds nothing.
  void SetUp() override {
    PrepareStoreDir(ctx_);
    fs::create_directory(old_);
  }
  std::string Old(const std::string& name) const { return JoinPath(old_, name); }
  // Lists the store through ctx_.env rather than std::filesystem, and sorts the names so a failure
  // message shows them in a steady order.
  std::vector<std::string> StoreNames() const {
    std::vector<std::string> names = ctx_.env->ListDir(ctx_.paths.dir);
    std::sort(names.begin(), names.end());
    return names;
  }

  // The old folder sits inside dir_, which the base fixture sets up first, so the path is ready
  // before SetUp creates the folder.
  std::string old_ = dir_ / "system";
};

// Each string is the whole content of one file, and "" means the file is never written, so a case
// can describe an empty old folder, a partial one or a full one.
struct MigrateCase {
  const char* label;
  // What the old folder and the new store hold before, "" for nothing.
  std::string oldCode, oldLog, oldIndex;
  std::string newLog, newIndex;
  // The expected return of MigrateOldStore, compared as an ordered vector, so the code file must
  // come last: AllThree expects shell.ith, vault.dat, then shell.ift.
  std::vector<std::string> copied;
};

class MigrateCasesTest : public MigrateTest, public ::testing::WithParamInterface<MigrateCase> {};

TEST_P(MigrateCasesTest, CopiesWhatTheStoreLacksCodeLast) {
  const MigrateCase& c = GetParam();
  // Skips empty data, so "" leaves the file absent rather than creating an empty file.
  auto put = [](const std::string& path, const std::string& data) {
    if (!data.empty()) {
      WriteAll(path, data);
    }
  };
  put(Old("shell.ift"), c.oldCode);
  put(Old("shell.ith"), c.oldLog);
  put(Old("vault.dat"), c.oldIndex);
  // Only the log and the index may exist in the new store beforehand, so no case starts with a
  // store that already has an access code.
  put(ctx_.paths.illegalLog, c.newLog);
  put(ctx_.paths.vaultIndex, c.newIndex);

  EXPECT_EQ(MigrateOldStore(ctx_, old_), c.copied);

  // What the store had stays; what it lacked comes from the old folder.
  auto expect = [](const std::string& path, const std::string& had, const std::string& old) {
    // The store's own content wins, and the old content is used only where the store had none; in
    // StoreHasItsOwnIndex, "C:\\new.txt" stays and "C:\\old.txt" is not copied.
    const std::string want = had.empty() ? old : had;
    EXPECT_EQ(fs::exists(path), !want.empty()) << path;
    if (!want.empty()) {
      EXPECT_EQ(ReadAll(path), want) << path;
    }
  };
  // The store never holds a code before these cases, so the code file must match the old code or
  // be absent.
  expect(ctx_.paths.accessCode, "", c.oldCode);
  expect(ctx_.paths.illegalLog, c.newLog, c.oldLog);
  expect(ctx_.paths.vaultIndex, c.newIndex, c.oldIndex);
  // The old files are left as they were, and no working file is left.
  if (!c.oldCode.empty()) {
    // Reads the old code back after the copy, showing it was copied and not moved or altered.
    EXPECT_EQ(ReadAll(Old("shell.ift")), c.oldCode);
  }
  for (const auto& name : StoreNames()) EXPECT_FALSE(IsWorkFileName(name)) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MigrateCasesTest,
    ::testing::Values(MigrateCase{"AllThree",
                                  "12345678\r\n",
                                  "1/2/24  3:04 pm\r\n",
                                  "C:\\a.txt\r\n",
                                  "",
                                  "",
                                  {"shell.ith", "vault.dat", "shell.ift"}},
                      MigrateCase{"CodeOnly", "12345678\r\n", "", "", "", "", {"shell.ift"}},
                      MigrateCase{
                          "IndexWithoutCode", "", "", "C:\\a.txt\r\n", "", "", {"vault.dat"}},
                      MigrateCase{"StoreHasItsOwnIndex",
                                  "12345678\r\n",
                                  "",
                                  "C:\\old.txt\r\n",
                                  "",
                                  "C:\\new.txt\r\n",
                                  {"shell.ift"}},
                      MigrateCase{"NothingOld", "", "", "", "", "", {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(MigrateTest, StoreWithACodeTakesNothing) {
  WriteAll(Old("shell.ift"), "11111111\r\n");
  WriteAll(Old("vault.dat"), "C:\\a.txt\r\n");
  // A matching pair gives Updated, and the ASSERT stops the test unless the store really holds its
  // own code before migration runs.
  ASSERT_EQ(SetCode(ctx_, Secret("22222222"), Secret("22222222")), SetCodeResult::Updated);
  EXPECT_TRUE(MigrateOldStore(ctx_, old_).empty());
  EXPECT_FALSE(fs::exists(ctx_.paths.vaultIndex));
  EXPECT_EQ(CheckEntry(ctx_, Secret("22222222")), EntryResult::Granted);
}

TEST_F(MigrateTest, TheCopiedCodeGrantsEntryAndIsCopiedOnce) {
  WriteAll(Old("shell.ift"), "12345678\r\n");
  ASSERT_EQ(MigrateOldStore(ctx_, old_), std::vector<std::string>{"shell.ift"});
  EXPECT_EQ(CheckEntry(ctx_, Secret("12345678")), EntryResult::Granted);
  // The next start finds a code file and leaves it, whatever the old says.
  WriteAll(Old("shell.ift"), "87654321\r\n");
  // The code file already in the store tells the second run that the copy is done, so it copies
  // nothing even though the old code has changed.
  EXPECT_TRUE(MigrateOldStore(ctx_, old_).empty());
  EXPECT_EQ(CheckEntry(ctx_, Secret("87654321")), EntryResult::Denied);
}

TEST_F(MigrateTest, MissingOldFolderCopiesNothing) {
  // An old folder that does not exist is not an error: the call returns an empty list and creates
  // none of the three store files.
  EXPECT_TRUE(MigrateOldStore(ctx_, dir_ / "nowhere").empty());
  for (const std::string* file :
       {&ctx_.paths.accessCode, &ctx_.paths.illegalLog, &ctx_.paths.vaultIndex}) {
    EXPECT_FALSE(fs::exists(*file)) << *file;
  }
}

// A failure at any call leaves no part of a file in the store; the code
// file, which ends the copy, only arrives whole; and a run after the failure
// finishes the copy.
TEST_F(MigrateTest, FailureAtAnyCallIsFinishedByTheNextRun) {
  WriteAll(Old("shell.ift"), "12345678\r\n");
  WriteAll(Old("vault.dat"), "C:\\a.txt\r\nC:\\b.txt\r\n");
  testing::ForEachFault(
      {{"EIO once", testing::FaultEnv::Kind::kErrno, EIO, false}},
      {.setUp =
           [&] {
             // Each step starts from an empty, prepared store, so every fault point is tried
             // against the same starting state.
             fs::remove_all(ctx_.paths.dir);
             PrepareStoreDir(ctx_);
           },
       .run =
           [&](testing::FaultEnv& env) {
             // Only the copy gets the faulting env; setUp and check keep using ctx_ on the real
             // filesystem.
             StoreContext broken = ctx_;
             broken.env = &env;
             // The result is ignored, because a fault may stop the copy partway.
             MigrateOldStore(broken, old_);
           },
       .check =
           [&](const testing::SweepStep&) {
             // After a fault each file may be absent, but where it exists it must hold the old
             // bytes in full.
             if (fs::exists(ctx_.paths.accessCode)) {
               EXPECT_EQ(ReadAll(ctx_.paths.accessCode), "12345678\r\n");
             }
             if (fs::exists(ctx_.paths.vaultIndex)) {
               EXPECT_EQ(ReadAll(ctx_.paths.vaultIndex), "C:\\a.txt\r\nC:\\b.txt\r\n");
             }
             for (const auto& name : StoreNames()) EXPECT_FALSE(IsWorkFileName(name)) << name;
             // A rerun with the real env must complete both files, whatever the fault left behind.
             MigrateOldStore(ctx_, old_);
             EXPECT_EQ(ReadAll(ctx_.paths.accessCode), "12345678\r\n");
             EXPECT_EQ(ReadAll(ctx_.paths.vaultIndex), "C:\\a.txt\r\nC:\\b.txt\r\n");
           },
       .atLeast = 4},
      200);
}

}  // namespace
}  // namespace tresoria
