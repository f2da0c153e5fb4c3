/*
 * Tests RunTellTale, the start-up check that fills a TellTaleReport with the last illegal attempt,
 * the state of the system and vault files, whether the log was created, and the phrases the panel
 * shows in step order. The parameterised scenarios prepare the store as earlier starts left it and
 * compare every field. The other tests swap ctx_.env for wrappers that fail one step (the index
 * read, a Stat under a folder or on the access code) or make the log path a folder, then check
 * which fields and phrases were already set when the error escaped.
 */
#include "store/vault/tell_tale.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "store/base/io_error.h"
#include "store/index/vault_index.h"
#include "store/platform/env_wrapper.h"
#include "store/vault/access_code.h"
#include "support/fault_env.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"
#include "support/test_env.h"

namespace tresoria {
namespace {

using testing::TempDir;
using testing::WriteAll;

// The panel phrases; a report lists them in the order their steps finished.
constexpr char kCreated[] = "Created Illegal Access Log.  ";
constexpr char kChecked[] = "Checked Illegal Access Information.  ";
constexpr char kSystem[] = "Verified System Files.  ";
constexpr char kVault[] = "Verified Vault Contents.";

using Phrases = std::vector<std::string>;

class TellTaleTest : public testing::StoreTest {
 protected:
  // Returns the report of one complete check; an IoError propagates and this local report is lost,
  // so tests that inspect partial fields call RunTellTale themselves.
  TellTaleReport Run() {
    TellTaleReport report;
    RunTellTale(ctx_, report);
    return report;
  }
};

// One start of the program: the store as earlier runs left it, and what the
// panel then shows.
struct ScenarioCase {
  const char* label;
  void (*before)(const StoreContext& ctx, const TempDir& dir);
  std::string lastAttempt;
  std::string systemFiles;
  std::string vaultFiles;
  bool logCreated;
  Phrases phrases;
  // Only when this is true must the log and index be empty after the run.
  bool storeFilesEmpty;
};

class TellTaleScenarioTest : public TellTaleTest,
                             public ::testing::WithParamInterface<ScenarioCase> {};

TEST_P(TellTaleScenarioTest, PanelShowsWhatTheStoreHolds) {
  const ScenarioCase& c = GetParam();
  // before may itself run a check, so the run under test sees the store as a later start would.
  c.before(ctx_, dir_);
  const TellTaleReport r = Run();
  EXPECT_EQ(r.lastAttempt, c.lastAttempt);
  EXPECT_EQ(r.systemFiles, c.systemFiles);
  EXPECT_EQ(r.vaultFiles, c.vaultFiles);
  EXPECT_EQ(r.logCreated, c.logCreated);
  EXPECT_EQ(r.phrases, c.phrases);
  // Every finished check leaves both the log and the index as regular files.
  ASSERT_TRUE(std::filesystem::is_regular_file(ctx_.paths.illegalLog));
  ASSERT_TRUE(std::filesystem::is_regular_file(ctx_.paths.vaultIndex));
  if (c.storeFilesEmpty) {
    EXPECT_EQ(std::filesystem::file_size(ctx_.paths.illegalLog), 0u);
    EXPECT_EQ(std::filesystem::file_size(ctx_.paths.vaultIndex), 0u);
  }
}

// The first run creates the log and index but verifies neither system files (no code) nor the
// vault. The second verifies an empty vault. The third shows the wrong entry stamped with the test
// clock, system files verified because a code is set, and a missing listed file.
INSTANTIATE_TEST_SUITE_P(
    Starts, TellTaleScenarioTest,
    ::testing::Values(ScenarioCase{"CleanFirstRun", [](const StoreContext&, const TempDir&) {},
                                   "No Illegal Access Informaiton", "Not Verified", "Not Verified",
                                   true, Phrases{kCreated, kChecked, kSystem}, true},
                      ScenarioCase{"SecondRunWithoutCodeAndEmptyIndex",
                                   [](const StoreContext& ctx, const TempDir&) {
                                     TellTaleReport first;
                                     RunTellTale(ctx, first);
                                   },
                                   "No Illegal Access Informaiton", "Not Verified", "Verified",
                                   false, Phrases{kChecked, kSystem, kVault}, true},
                      ScenarioCase{"CodeSetEarlierWrongEntryAndDeletedVaultFile",
                                   [](const StoreContext& ctx, const TempDir& dir) {
                                     TellTaleReport first;
                                     RunTellTale(ctx, first);
                                     ASSERT_EQ(SetCode(ctx, Secret("12345678"), Secret("12345678")),
                                               SetCodeResult::Updated);
                                     ASSERT_EQ(CheckEntry(ctx, Secret("87654321")),
                                               EntryResult::Denied);
                                     const std::string kept = dir / "kept";
                                     const std::string gone = dir / "gone";
                                     WriteAll(kept, "k");
                                     // The index is written directly as CRLF lines: kept exists on
                                     // disk and gone never did.
                                     WriteAll(ctx.paths.vaultIndex, kept + "\r\n" + gone + "\r\n");
                                   },
                                   testing::kTestTimeText, "Verified", "File(s) Missing", false,
                                   Phrases{kChecked, kSystem, kVault}, false}),
    [](const auto& info) { return std::string(info.param.label); });

// A failing step leaves the fields and phrases that the earlier steps set.
TEST_F(TellTaleTest, FailureKeepsFieldsReachedSoFar) {
  Run();
  testing::FaultEnv env(testing::TestEnv());
  ctx_.env = &env;
  // Fail the read of the index: by then the log and system files are done.
  env.Arm(testing::FaultEnv::Kind::kNone, 0);
  Run();
  const auto log = env.log();
  int indexOpen = 0;
  // Keeps the last OpenForReading of the index; n + 1 turns the zero-based log position into the
  // call count passed to Arm.
  for (size_t n = 0; n < log.size(); ++n) {
    if (log[n] == "OpenForReading" && env.logPaths()[n] == ctx_.paths.vaultIndex) {
      indexOpen = static_cast<int>(n) + 1;
    }
  }
  ASSERT_GT(indexOpen, 0);
  env.Arm(testing::FaultEnv::Kind::kErrno, indexOpen, EIO);
  TellTaleReport r;
  try {
    RunTellTale(ctx_, r);
    FAIL() << "no error";
  } catch (const IoError& e) {
#ifdef _WIN32
    EXPECT_STREQ(e.what(), "I/O error 1117");  // ERROR_IO_DEVICE
#else
    EXPECT_STREQ(e.what(), "I/O error 5");
#endif
  }
  // systemFiles reads Not Verified because no code was ever set, so it is kSystem in the phrases
  // that shows the system step ran; vaultFiles keeps its starting value.
  EXPECT_EQ(r.lastAttempt, "No Illegal Access Informaiton");
  EXPECT_EQ(r.systemFiles, "Not Verified");
  EXPECT_EQ(r.vaultFiles, "Not Verified");
  EXPECT_FALSE(r.logCreated);
  EXPECT_EQ(r.phrases, (Phrases{kChecked, kSystem}));
}

// Any failure to look at a listed file (a device not ready, a share offline,
// a refusal or an I/O error on the way) counts it missing, and the check runs
// to its end; the store's own files keep the strict rule.
struct UnreachableCase {
  const char* label;
  IoError (*error)(const std::string& path);
};

void PrintTo(const UnreachableCase& c, std::ostream* os) { *os << c.label; }

// Every look at a name under `under` fails with `error`.
class UnreachableEnv : public EnvWrapper {
 public:
  UnreachableEnv(std::string under, IoError (*error)(const std::string&))
      : EnvWrapper(testing::TestEnv()), under_(std::move(under)), error_(error) {}
  // Any path starting with under_ throws before the wrapped env is asked; every other path is
  // forwarded.
  bool Stat(const std::string& path, FileInfo* info, bool follow) override {
    if (path.starts_with(under_)) throw error_(path);
    return EnvWrapper::Stat(path, info, follow);
  }

 private:
  std::string under_;
  IoError (*error_)(const std::string&);
};

class UnreachableTest : public TellTaleTest,
                        public ::testing::WithParamInterface<UnreachableCase> {};

TEST_P(UnreachableTest, ListedFileIsMissingAndTheCheckEnds) {
  Run();
  SetCode(ctx_, Secret("12345678"), Secret("12345678"));
  const std::string there = dir_ / "there.txt";
  WriteAll(there, "here");
  // The reachable file is listed on both sides of the unreachable entry, so the check must go on
  // past the failure.
  AppendToIndex(ctx_, there);
  AppendToIndex(ctx_, dir_ / "share/away.txt");
  AppendToIndex(ctx_, there);
  UnreachableEnv env(dir_ / "share", GetParam().error);
  ctx_.env = &env;
  const TellTaleReport r = Run();
  EXPECT_EQ(r.systemFiles, "Verified");
  // The unreachable entry counts as missing, while the system step still verifies.
  EXPECT_EQ(r.vaultFiles, "File(s) Missing");
  EXPECT_EQ(r.phrases, (Phrases{kChecked, kSystem, kVault}));

  // The access code behind the same failure stops the check there.
  UnreachableEnv codeAway(ctx_.paths.accessCode, GetParam().error);
  ctx_.env = &codeAway;
  TellTaleReport stopped;
  // Here the error escapes, and the system field stays Not Verified even though a code is set.
  EXPECT_THROW(RunTellTale(ctx_, stopped), IoError);
  EXPECT_EQ(stopped.systemFiles, "Not Verified");
}

// EIO and EACCES run on every platform, plus each platform's own error for a device not ready or a
// share offline.
INSTANTIATE_TEST_SUITE_P(
    Failures, UnreachableTest,
    ::testing::Values(
        UnreachableCase{"IoError",
                        [](const std::string& p) { return testing::PlatformError(p, EIO); }},
        UnreachableCase{"AccessDenied",
                        [](const std::string& p) { return testing::PlatformError(p, EACCES); }}
#ifdef _WIN32
        ,
        UnreachableCase{"DeviceNotReady",
                        [](const std::string& p) { return Win32Error(p, ERROR_NOT_READY); }},
        UnreachableCase{"ShareOffline",
                        [](const std::string& p) { return Win32Error(p, ERROR_BAD_NETPATH); }}
#else
        ,
        UnreachableCase{"ShareOffline",
                        [](const std::string& p) { return testing::PlatformError(p, EHOSTDOWN); }}
#endif
        ),
    [](const auto& info) { return std::string(info.param.label); });

// A folder where the log belongs is treated as no log: when the IoError ends the check, the report
// already shows the default last attempt, logCreated and the kCreated phrase.
TEST_F(TellTaleTest, LogThatIsAFolderStopsAtFirstStep) {
  std::filesystem::create_directories(ctx_.paths.illegalLog);
  TellTaleReport r;
  EXPECT_THROW(RunTellTale(ctx_, r), IoError);
  EXPECT_EQ(r.lastAttempt, "No Previous Attempt");
  EXPECT_TRUE(r.logCreated);
  EXPECT_EQ(r.phrases, Phrases{kCreated});
}

}  // namespace
}  // namespace tresoria
