/*
 * Runs RunTellTale against a store in a temporary folder and checks the report it fills:
 * lastAttempt, systemFiles, vaultFiles and the status text. Each run seeds status with
 * kDesignText. The first run replaces that text with the log's creation sentence, and later runs
 * append their step sentences to it. A failing step throws IoError and leaves the fields that
 * earlier steps set, which the fault-injection cases check call by call.
 */
#include "store/tell_tale.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "store/access_code.h"
#include "store/io_error.h"
#include "support/fault_env.h"
#include "support/temp_dir.h"

namespace tresoria {
namespace {

using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

constexpr char kDesignText[] = "Status\r\n";

class TellTaleTest : public ::testing::Test {
 protected:
  // ctx_ is built from dir_'s path, which works because dir_ is declared first and members
  // initialize in declaration order.
  TellTaleTest() : ctx_(testing::TestContext(Env::Default(), dir_.path())) {}

  TellTaleReport Run() {
    TellTaleReport report;
    report.status = kDesignText;
    RunTellTale(ctx_, report);
    return report;
  }
  void ExpectStoreFilesExist() {
    EXPECT_TRUE(std::filesystem::is_regular_file(ctx_.paths.illegalLog));
    EXPECT_TRUE(std::filesystem::is_regular_file(ctx_.paths.vaultIndex));
  }

  TempDir dir_;
  StoreContext ctx_;
};

// The first run creates the log and the index empty. It reports neither file set as verified,
// although its status lists the system-file step.
TEST_F(TellTaleTest, CleanFirstRun) {
  TellTaleReport r = Run();
  EXPECT_EQ(r.lastAttempt, "No Illegal Access Informaiton");
  EXPECT_EQ(r.systemFiles, "Not Verified");
  EXPECT_EQ(r.vaultFiles, "Not Verified");
  EXPECT_EQ(r.status,
            "Created Illegal Access Log.  Checked Illegal Access Information.  "
            "Verified System Files.  ");
  ExpectStoreFilesExist();
  EXPECT_EQ(std::filesystem::file_size(ctx_.paths.illegalLog), 0u);
  EXPECT_EQ(std::filesystem::file_size(ctx_.paths.vaultIndex), 0u);
}

// Only from the second run does the existing empty index count as verified vault contents. With no
// code set, systemFiles stays Not Verified.
TEST_F(TellTaleTest, SecondRunWithoutCodeAndEmptyIndex) {
  Run();
  TellTaleReport r = Run();
  EXPECT_EQ(r.lastAttempt, "No Illegal Access Informaiton");
  EXPECT_EQ(r.systemFiles, "Not Verified");
  EXPECT_EQ(r.vaultFiles, "Verified");
  EXPECT_EQ(r.status,
            "Status\r\nChecked Illegal Access Information.  Verified System Files.  "
            "Verified Vault Contents.");
  ExpectStoreFilesExist();
}

// Setting a code and entering a wrong one makes lastAttempt the logged time and systemFiles
// Verified. An index naming one existing and one absent file yields File(s) Missing, while status
// still lists the vault step.
TEST_F(TellTaleTest, CodeSetEarlierWrongEntryAndDeletedVaultFile) {
  Run();
  ASSERT_EQ(SetCode(ctx_, "12345678", "12345678"), SetCodeResult::Updated);
  ASSERT_EQ(CheckEntry(ctx_, "87654321"), EntryResult::Denied);
  const std::string kept = dir_ / "kept";
  const std::string gone = dir_ / "gone";
  WriteAll(kept, "k");
  WriteAll(ctx_.paths.vaultIndex, kept + "\r\n" + gone + "\r\n");
  TellTaleReport r = Run();
  EXPECT_EQ(r.lastAttempt, "11/14/23  10:13:20 pm");
  EXPECT_EQ(r.systemFiles, "Verified");
  EXPECT_EQ(r.vaultFiles, "File(s) Missing");
  EXPECT_EQ(r.status,
            "Status\r\nChecked Illegal Access Information.  Verified System Files.  "
            "Verified Vault Contents.");
  ExpectStoreFilesExist();
}

// A failing step leaves the fields that the earlier steps set.
TEST_F(TellTaleTest, FailureKeepsFieldsReachedSoFar) {
  Run();
  testing::FaultEnv env(Env::Default());
  ctx_.env = &env;
  // Fail the read of the index: by then the log and system files are done.
  env.Arm(testing::FaultEnv::Kind::kNone, 0);
  Run();
  const auto log = env.log();
  int indexOpen = 0;
  int n = 0;
  for (const auto& c : log) {
    ++n;
    if (c == "OpenForReading") indexOpen = n;  // the last open is the index
  }
  ASSERT_GT(indexOpen, 0);
  env.Arm(testing::FaultEnv::Kind::kErrno, indexOpen, EIO);
  TellTaleReport r;
  r.status = kDesignText;
  try {
    RunTellTale(ctx_, r);
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_STREQ(e.what(), "I/O error 5");
  }
  // The report fields keep the values they had before the vault step, and status stops after the
  // system-file sentence.
  EXPECT_EQ(r.lastAttempt, "No Illegal Access Informaiton");
  EXPECT_EQ(r.systemFiles, "Not Verified");
  EXPECT_EQ(r.vaultFiles, "Not Verified");
  EXPECT_EQ(r.status, "Status\r\nChecked Illegal Access Information.  Verified System Files.  ");
}

// A folder where the log file belongs makes the very first step throw. lastAttempt keeps its
// starting value, and status holds only the creation sentence.
TEST_F(TellTaleTest, LogThatIsAFolderStopsAtFirstStep) {
  std::filesystem::create_directories(ctx_.paths.illegalLog);
  TellTaleReport r;
  r.status = kDesignText;
  EXPECT_THROW(RunTellTale(ctx_, r), IoError);
  EXPECT_EQ(r.lastAttempt, "No Previous Attempt");
  EXPECT_EQ(r.status, "Created Illegal Access Log.  ");
}

}  // namespace
}  // namespace tresoria
