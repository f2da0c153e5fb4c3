// The list of the vault's files: each listed name's state from the record
// and from what this run found, without a look at the files themselves.

#include "store/vault/vault_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "store/base/io_error.h"
#include "store/index/vault_index.h"
#include "store/vault/access_code.h"
#include "store/vault/locking.h"
#include "store/vault/sealing.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace tresoria {
namespace {

namespace fs = std::filesystem;
using testing::MakeFile;
using testing::WriteAll;

constexpr char kCode[] = "12345678";

class VaultFilesTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    PrepareStoreDir(ctx_);
    EnsureIndex(ctx_);
  }

  std::string Add(const std::string& name) {
    const std::string path = MakeFile(dir_ / name, "the bytes of " + name);
    EXPECT_EQ(AddToVault(ctx_, path), AddResult::Added);
    return path;
  }

  static void Unprotect(const std::string& path) {
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  }

  SealSession session_;
};

TEST_F(VaultFilesTest, AnEmptyVaultHasNoRowsAndSealingOff) {
  const VaultFiles files = ListVaultFiles(ctx_);
  EXPECT_TRUE(files.rows.empty());
  EXPECT_FALSE(files.sealingOn);
}

TEST_F(VaultFilesTest, EachNameGetsItsStateInTheIndexOrder) {
  ctx_.seal = &session_;
  ASSERT_EQ(SetCode(ctx_, Secret(kCode), Secret(kCode)), SetCodeResult::Updated);
  session_.Forget();
  ASSERT_EQ(CheckEntry(ctx_, Secret(kCode)), EntryResult::Granted);
  const std::string shifted = Add("shifted.txt");
  const std::string gone = Add("gone.txt");
  const std::string edited = Add("edited.txt");
  TurnSealingOn(ctx_, session_);
  const std::string sealed = Add("sealed.txt");
  // Listed by hand, as a cut operation may leave a line: no entry yet.
  const std::string unrecorded = MakeFile(dir_ / "unrecorded.txt", "plain");
  AppendToIndex(ctx_, unrecorded);

  Unprotect(gone);
  fs::remove(gone);
  EXPECT_FALSE(AllListedFilesExist(ctx_));
  Unprotect(edited);
  WriteAll(edited, "written over after the lock");
  EXPECT_THROW(RemoveFromVault(ctx_, edited), Refusal);

  // Gone from the disk since the check: the list tells what the vault
  // knows, and looks at no file.
  for (const std::string& path : {shifted, sealed}) {
    Unprotect(path);
    fs::remove(path);
  }
  const VaultFiles files = ListVaultFiles(ctx_);
  const std::vector<VaultFileRow> want = {
      {shifted, kStateShifted}, {gone, kStateMissing},           {edited, kStateChanged},
      {sealed, kStateSealed},   {unrecorded, kStateNotRecorded},
  };
  EXPECT_EQ(files.rows, want);
  EXPECT_TRUE(files.sealingOn);
}

TEST_F(VaultFilesTest, AMissingFileFoundAgainShowsItsRecordedStateAgain) {
  const std::string path = Add("back.txt");
  Unprotect(path);
  fs::rename(path, path + ".away");
  EXPECT_FALSE(AllListedFilesExist(ctx_));
  EXPECT_EQ(ListVaultFiles(ctx_).rows, (std::vector<VaultFileRow>{{path, kStateMissing}}));
  // Back in place: the next check finds it, and the list says so.
  fs::rename(path + ".away", path);
  EXPECT_TRUE(AllListedFilesExist(ctx_));
  EXPECT_EQ(ListVaultFiles(ctx_).rows, (std::vector<VaultFileRow>{{path, kStateShifted}}));
}

}  // namespace
}  // namespace tresoria
