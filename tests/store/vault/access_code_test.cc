/*
 * Tests the access code. SetCode stores a one-line argon2id verifier, CheckEntry grants or denies
 * and records the latest wrong entry in the illegal-access log, and ClearLog empties that log.
 * Fault environments stand in for ctx.env to fail single calls, after which the unbroken ctx_
 * shows what the disk holds. Further cases cover plain-text code files from older copies, spoilt
 * code paths, full disks, local time and a round trip under the interactive cost limits.
 */
#include "store/vault/access_code.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <utility>

#include "store/base/io_error.h"
#include "support/fault_env.h"
#include "support/fault_sweep.h"
#include "support/store_fixture.h"
#include "support/store_probe.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"
#include "support/test_env.h"

namespace tresoria {
namespace {

using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

class AccessCodeTest : public testing::StoreTest {
 protected:
  // Creates the store folder up front so every test starts with an existing, empty store folder.
  // Tests about a missing folder remove it themselves.
  AccessCodeTest() { std::filesystem::create_directories(ctx_.paths.dir); }

  bool LogExists() const { return std::filesystem::exists(ctx_.paths.illegalLog); }
  std::string Log() const { return ReadAll(ctx_.paths.illegalLog); }
  std::string CodeFile() const { return ReadAll(ctx_.paths.accessCode); }
};

using testing::kTestTimeRecord;

// With no code file, every entry, even an empty one, is granted, and neither a log nor a code file
// appears.
TEST_F(AccessCodeTest, NoCodeFileGrantsAnyEntryAndLogsNothing) {
  EXPECT_EQ(CheckEntry(ctx_, Secret("")), EntryResult::Granted);
  EXPECT_EQ(CheckEntry(ctx_, Secret("12345678")), EntryResult::Granted);
  EXPECT_FALSE(LogExists());
  EXPECT_FALSE(std::filesystem::exists(ctx_.paths.accessCode));
}

// A prefix of the code is denied and logged. The later grant leaves the log holding that one
// record.
TEST_F(AccessCodeTest, StoredCodeGrantsOnlyItselfAndLogsWrongEntry) {
  ASSERT_EQ(SetCode(ctx_, Secret("12345678"), Secret("12345678")), SetCodeResult::Updated);
  EXPECT_EQ(CheckEntry(ctx_, Secret("1234567")), EntryResult::Denied);
  EXPECT_EQ(Log(), kTestTimeRecord);
  EXPECT_EQ(CheckEntry(ctx_, Secret("12345678")), EntryResult::Granted);
  EXPECT_EQ(Log(), kTestTimeRecord);
}

// The log keeps only the latest wrong entry. Moving the clock three hours and 61 seconds on, past
// midnight, makes the second record replace the first rather than follow it.
TEST_F(AccessCodeTest, SecondWrongEntryReplacesFirstRecord) {
  ASSERT_EQ(SetCode(ctx_, Secret("12345678"), Secret("12345678")), SetCodeResult::Updated);
  EXPECT_EQ(CheckEntry(ctx_, Secret("1")), EntryResult::Denied);
  ctx_.clock = testing::ClockAt(testing::kTestTime + 3600 * 3 + 61);
  EXPECT_EQ(CheckEntry(ctx_, Secret("2")), EntryResult::Denied);
  EXPECT_EQ(Log(), "11/15/23  1:14:21 am\r\n");
}

TEST_F(AccessCodeTest, UpdateStoresOneVerifierLineWithoutTheCode) {
  ASSERT_EQ(SetCode(ctx_, Secret("11112222"), Secret("11112222")), SetCodeResult::Updated);
  const std::string file = CodeFile();
  EXPECT_TRUE(file.starts_with("$argon2id$")) << file;
  EXPECT_TRUE(file.ends_with("\r\n"));
  // The first CRLF being the file's last two bytes means the verifier is a single line.
  EXPECT_EQ(file.find("\r\n"), file.size() - 2);
  EXPECT_EQ(file.find("11112222"), std::string::npos);
#ifndef _WIN32  // permission bits; the Win32 layer's own tests check access lists
  // Of the permission bits, only owner read and write may remain.
  EXPECT_EQ(
      std::filesystem::status(ctx_.paths.accessCode).permissions() & std::filesystem::perms::all,
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif

  // A second SetCode replaces the verifier, so the first code is denied afterwards.
  ASSERT_EQ(SetCode(ctx_, Secret("33334444"), Secret("33334444")), SetCodeResult::Updated);
  EXPECT_EQ(CheckEntry(ctx_, Secret("11112222")), EntryResult::Denied);
  EXPECT_EQ(CheckEntry(ctx_, Secret("33334444")), EntryResult::Granted);
}

// Each case pairs a new code with its repeat. Together they reject a mismatched repeat and codes
// that are too short, too long, empty, or hold a letter, a space or a non-ASCII byte.
struct Rejection {
  const char* label;
  std::string newCode;
  std::string verifyCode;
};

class SetCodeRejectionTest : public AccessCodeTest,
                             public ::testing::WithParamInterface<Rejection> {};

// A rejected SetCode leaves the file identical byte for byte, and the old code still grants.
TEST_P(SetCodeRejectionTest, LeavesCodeFileByteIdentical) {
  ASSERT_EQ(SetCode(ctx_, Secret("12345678"), Secret("12345678")), SetCodeResult::Updated);
  const std::string before = CodeFile();
  EXPECT_EQ(SetCode(ctx_, Secret(GetParam().newCode), Secret(GetParam().verifyCode)),
            SetCodeResult::Rejected);
  EXPECT_EQ(CodeFile(), before);
  EXPECT_EQ(CheckEntry(ctx_, Secret("12345678")), EntryResult::Granted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetCodeRejectionTest,
    ::testing::Values(Rejection{"DifferInOneDigit", "12345678", "12345679"},
                      Rejection{"SevenDigits", "1234567", "1234567"},
                      Rejection{"SevenDigitsAndLetter", "1234567a", "1234567a"},
                      Rejection{"NineDigits", "123456789", "123456789"}, Rejection{"Empty", "", ""},
                      Rejection{"Spaces", "1234 678", "1234 678"},
                      Rejection{"NonAsciiDigit", "1234567\xd9", "1234567\xd9"}),
    [](const auto& info) { return std::string(info.param.label); });

// ClearLog truncates rather than removes: the log stays, at zero bytes.
TEST_F(AccessCodeTest, ClearLogLeavesEmptyLog) {
  ASSERT_EQ(SetCode(ctx_, Secret("12345678"), Secret("12345678")), SetCodeResult::Updated);
  ASSERT_EQ(CheckEntry(ctx_, Secret("0")), EntryResult::Denied);
  ClearLog(ctx_);
  EXPECT_TRUE(LogExists());
  EXPECT_EQ(std::filesystem::file_size(ctx_.paths.illegalLog), 0u);
}

// Code files written in the clear by an older copy: the first line is the
// code, compared exactly; a grant turns it into a verifier.
struct PlainCase {
  const char* label;
  std::string content;
  // The exact first line without its CRLF; empty when the file is empty or holds only a CR.
  std::string granted;
  // Entries that must be denied both before and after the file is rewritten.
  std::vector<std::string> denied;
};

class PlainCodeFileTest : public AccessCodeTest, public ::testing::WithParamInterface<PlainCase> {};

// Denials leave the plain file untouched. The first grant rewrites it as a verifier, after which
// the same entry still grants and the wrong ones still fail.
TEST_P(PlainCodeFileTest, GrantsOnlyExactFirstLineThenStoresVerifier) {
  WriteAll(ctx_.paths.accessCode, GetParam().content);
  for (const auto& wrong : GetParam().denied) {
    EXPECT_EQ(CheckEntry(ctx_, Secret(wrong)), EntryResult::Denied) << wrong;
    EXPECT_EQ(CodeFile(), GetParam().content);
  }
  EXPECT_EQ(CheckEntry(ctx_, Secret(GetParam().granted)), EntryResult::Granted);
  EXPECT_TRUE(CodeFile().starts_with("$argon2id$"));
  EXPECT_EQ(CheckEntry(ctx_, Secret(GetParam().granted)), EntryResult::Granted);
  for (const auto& wrong : GetParam().denied) {
    EXPECT_EQ(CheckEntry(ctx_, Secret(wrong)), EntryResult::Denied) << wrong;
  }
}

// A bare LF and a space stay part of the code in Garbage, so only its whole first line grants. A
// file with no line end uses its whole content.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlainCodeFileTest,
    ::testing::Values(PlainCase{"Digits", "12345678\r\n", "12345678", {"", "1234567", "123456789"}},
                      PlainCase{"EmptyFile", "", "", {"0", "12345678"}},
                      PlainCase{"LoneCr", "\r", "", {"1"}},
                      PlainCase{
                          "Garbage", "ab c\nd\x01\r\nsecond", "ab c\nd\x01", {"ab c", "second"}},
                      PlainCase{"NoLineEnd", "87654321", "87654321", {"8765432"}}),
    [](const auto& info) { return std::string(info.param.label); });

// A folder at the code path throws IoError with number 5 instead of counting as no code set, and
// it logs nothing.
TEST_F(AccessCodeTest, DirectoryAtCodePathIsErrorNotGrant) {
  std::filesystem::create_directory(ctx_.paths.accessCode);
  try {
    CheckEntry(ctx_, Secret(""));
    FAIL() << "granted";
  } catch (const IoError& e) {
    EXPECT_EQ(e.number(), 5);
  }
  EXPECT_FALSE(LogExists());
}

// With a plain file where the store folder belongs, each of the three operations throws, and the
// file is left as it was.
TEST_F(AccessCodeTest, StoreDirReplacedByFileIsError) {
  std::filesystem::remove_all(ctx_.paths.dir);
  WriteAll(ctx_.paths.dir, "not a folder");
  EXPECT_THROW(CheckEntry(ctx_, Secret("")), IoError);
  EXPECT_THROW(ClearLog(ctx_), IoError);
  EXPECT_THROW(SetCode(ctx_, Secret("12345678"), Secret("12345678")), IoError);
  EXPECT_EQ(ReadAll(ctx_.paths.dir), "not a folder");
}

// Root reads every file, so an unreadable code file is made by the wrapper.
TEST_F(AccessCodeTest, UnreadableCodeFileGrantsNothingAndLogsNothing) {
  ASSERT_EQ(SetCode(ctx_, Secret("12345678"), Secret("12345678")), SetCodeResult::Updated);
  // The fault env wraps the test env, so the dry run's call log lists CheckEntry's calls. The
  // first OpenForReading in it is taken as the code file's open.
  testing::FaultEnv env(testing::TestEnv());
  StoreContext ctx = ctx_;
  ctx.env = &env;
  // A dry run finds the open of the code file; then that call is broken.
  env.Arm(testing::FaultEnv::Kind::kNone, 0);
  CheckEntry(ctx, Secret("12345678"));
  const auto& log = env.log();
  const int open =
      static_cast<int>(std::find(log.begin(), log.end(), "OpenForReading") - log.begin()) + 1;
  // Failing that open with EACCES must surface as IoError, never as a grant or a denial, and must
  // create no log.
  env.Arm(testing::FaultEnv::Kind::kErrno, open, EACCES);
  try {
    CheckEntry(ctx, Secret("12345678"));
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_STREQ(e.what(), "File access denied");
  }
  EXPECT_EQ(env.lastBroken(), "OpenForReading");
  EXPECT_FALSE(LogExists());
}

#ifndef _WIN32  // links, FIFOs and alarm() are POSIX tools
// Only "no such file" at the code file's path means that no code is set:
// whatever else stands there opens for no entry, logs nothing, and leaves
// what a link points to as it was.
struct SpoiltCodePathCase {
  const char* label;
  // Turns the code path into the spoilt kind; the second argument is the temporary folder that
  // link targets live in.
  std::function<void(const std::string& path, const std::string& dir)> make;
};

// Lets gtest print a parameter as its label.
void PrintTo(const SpoiltCodePathCase& c, std::ostream* os) { *os << c.label; }

class SpoiltCodePathTest : public AccessCodeTest,
                           public ::testing::WithParamInterface<SpoiltCodePathCase> {};

TEST_P(SpoiltCodePathTest, IsAnErrorNeverAGrant) {
  const std::string elsewhere = dir_ / "elsewhere";
  // A plain code outside the store: a followed link to it would grant "12345678" and then rewrite
  // it.
  WriteAll(elsewhere, "12345678\r\n");
  GetParam().make(ctx_.paths.accessCode, dir_.path());
  ::alarm(10);  // a FIFO must not hold the check
  // Both the empty entry and the code stored in elsewhere must throw, so neither a grant nor a
  // denial can come out.
  for (const char* entry : {"", "12345678"}) {
    try {
      CheckEntry(ctx_, Secret(entry));
      ADD_FAILURE() << "granted or denied \"" << entry << "\"";
    } catch (const IoError& e) {
      EXPECT_STREQ(e.what(), "Not a regular file");
    }
  }
  ::alarm(0);
  EXPECT_FALSE(LogExists());
  // The link target must not have been rewritten into a verifier.
  EXPECT_EQ(ReadAll(elsewhere), "12345678\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SpoiltCodePathTest,
    ::testing::Values(SpoiltCodePathCase{"DanglingLink",
                                         [](const std::string& p, const std::string& d) {
                                           std::filesystem::create_symlink(d + "/nowhere", p);
                                         }},
                      SpoiltCodePathCase{"LinkToAPlainCode",
                                         [](const std::string& p, const std::string& d) {
                                           std::filesystem::create_symlink(d + "/elsewhere", p);
                                         }},
                      SpoiltCodePathCase{"Fifo",
                                         [](const std::string& p, const std::string&) {
                                           ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
                                         }}),
    [](const auto& info) { return std::string(info.param.label); });
#endif  // _WIN32

// A disk that fills up as the rewrite makes its working file: every call
// from that one on fails, whatever came before it (taking the store, say).
class FullFromWorkFile : public testing::FaultEnv {
 public:
  using FaultEnv::FaultEnv;
  // Arms the fault at the next CreateUniqueIn call rather than at a fixed call number.
  void Fill(Kind kind) { kind_ = kind; }
  std::unique_ptr<WritableFile> CreateUniqueIn(Folder& folder, const std::string& prefix,
                                               const std::string& suffix, NewFileAccess access,
                                               std::string* name) override {
    // Arming at 1 with persist set fails this call and every later one with ENOSPC. std::exchange
    // resets kind_, so one Fill arms only once.
    if (kind_ != Kind::kNone) Arm(std::exchange(kind_, Kind::kNone), 1, ENOSPC, /*persist=*/true);
    return FaultEnv::CreateUniqueIn(folder, prefix, suffix, access, name);
  }

 private:
  Kind kind_ = Kind::kNone;
};

// A full disk must not lock the owner out: the right plain code still
// grants, the file keeps it, and the next grant turns it into a verifier.
TEST_F(AccessCodeTest, PlainCodeGrantsWhenItsRewriteFails) {
  WriteAll(ctx_.paths.accessCode, "12345678\r\n");
  FullFromWorkFile env(Env::Default());
  StoreContext full = ctx_;
  full.env = &env;
  // Both an error and a short write during the rewrite must still grant and keep the plain file.
  for (const auto kind : {testing::FaultEnv::Kind::kErrno, testing::FaultEnv::Kind::kShortWrite}) {
    env.Fill(kind);
    EXPECT_EQ(CheckEntry(full, Secret("12345678")), EntryResult::Granted);
    EXPECT_GT(env.fired(), 0) << "the rewrite was not broken";
    EXPECT_EQ(CodeFile(), "12345678\r\n");
    // Disarming ends the persistent fault, so the denial runs on a working disk.
    env.Disarm();
    EXPECT_EQ(CheckEntry(full, Secret("87654321")), EntryResult::Denied);
    EXPECT_EQ(CodeFile(), "12345678\r\n");
  }
  // On the real env the rewrite now succeeds and turns the file into a verifier.
  EXPECT_EQ(CheckEntry(ctx_, Secret("12345678")), EntryResult::Granted);
  EXPECT_TRUE(CodeFile().starts_with("$argon2id$")) << CodeFile();
  EXPECT_EQ(CheckEntry(ctx_, Secret("12345678")), EntryResult::Granted);
}

#ifndef _WIN32  // TZ names and setenv are POSIX; the Windows clock reads the system's zone
// The record is local time, not UTC: Berlin is an hour ahead in November.
// Its POSIX rule, so that no time zone files are needed (without them a zone
// name quietly means UTC).
constexpr char kBerlin[] = "CET-1CEST,M3.5.0,M10.5.0/3";
TEST_F(AccessCodeTest, RecordIsInLocalTime) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  ::setenv("TZ", kBerlin, 1);
  ::tzset();
  // The record is formatted through the TZ setting, so the zone is set just before the call and
  // restored right after it.
  RecordIllegalAttempt(ctx_);
  // Restores the old TZ or removes it, so later tests see the zone they started with.
  old ? ::setenv("TZ", saved.c_str(), 1) : ::unsetenv("TZ");
  ::tzset();
  EXPECT_EQ(Log(), "11/14/23  11:13:20 pm\r\n");
}
#endif  // _WIN32

// Whatever call of an update fails, the old code still opens the vault and
// nothing else does.
TEST_F(AccessCodeTest, FailedUpdateAtEveryCallKeepsOldCode) {
  ASSERT_EQ(SetCode(ctx_, Secret("12345678"), Secret("12345678")), SetCodeResult::Updated);
  // ENOSPC either as a failed call or as a short write; with persist, every call after the first
  // broken one fails as well.
  const auto fullDisk = [](testing::FaultEnv::Kind kind, bool persist) {
    return testing::Fault{"ENOSPC", kind, ENOSPC, persist};
  };
  // The returned count, named failures here, must exceed 4, so the sweep reached several distinct
  // failing calls.
  const int failures = testing::ForEachFault(
      {fullDisk(testing::FaultEnv::Kind::kErrno, false),
       fullDisk(testing::FaultEnv::Kind::kShortWrite, false),
       fullDisk(testing::FaultEnv::Kind::kShortWrite, true)},
      {.setUp = {},
       .run =
           [&](testing::FaultEnv& env) {
             StoreContext ctx = ctx_;
             ctx.env = &env;
             SetCode(ctx, Secret("99998888"), Secret("99998888"));
           },
       .check =
           [&](const testing::SweepStep& s) {
             // A run fails exactly when its fault fired.
             EXPECT_EQ(s.failed, s.fired);
             // Only a run with no fault, or one broken at SyncFolder, counts as changed: then the
             // new code opens, otherwise the old one does.
             const bool changed = !s.fired || s.env.lastBroken() == "SyncFolder";
             EXPECT_EQ(CheckEntry(ctx_, Secret(changed ? "99998888" : "12345678")),
                       EntryResult::Granted)
                 << s.env.lastBroken();
             // The empty entry is denied, so a code is still set either way.
             EXPECT_EQ(CheckEntry(ctx_, Secret("")), EntryResult::Denied);
             // Restores the first code so the next step starts from the same state.
             if (changed) {
               ASSERT_EQ(SetCode(ctx_, Secret("12345678"), Secret("12345678")),
                         SetCodeResult::Updated);
             }
             // Only the code file and the log remain: a failed update leaves no working file
             // behind.
             EXPECT_EQ(testing::StoreEntries(ctx_).size(), 2u);  // code and log
           }});
  EXPECT_GT(failures, 4);
}

// An operation makes a missing store folder private; a wider one is
// tightened by the preparation at start, once a run.
TEST_F(AccessCodeTest, StoreDirIsCreatedPrivateAndTightenedAtStart) {
#ifdef _WIN32
  GTEST_SKIP() << "permission bits; the Win32 layer's own tests check access lists";
#endif
  std::filesystem::remove_all(ctx_.paths.dir);
  // ClearLog recreates the removed folder with owner-only bits.
  ClearLog(ctx_);
  EXPECT_EQ(std::filesystem::status(ctx_.paths.dir).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  ::chmod(ctx_.paths.dir.c_str(), 0755);
  // PrepareStoreDir narrows the widened 0755 folder back to owner-only.
  PrepareStoreDir(ctx_);
  EXPECT_EQ(std::filesystem::status(ctx_.paths.dir).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

TEST(AccessCodeRealLimitsTest, InteractiveVerifierRoundTrips) {
  TempDir dir;
  StoreContext ctx = testing::TestContext(testing::TestEnv(), dir.path());
  // Replaces whatever limits the test context sets with the real interactive ones, whose verifier
  // records m=65536.
  ctx.kdf = KdfLimits::Interactive();
  ASSERT_EQ(SetCode(ctx, Secret("24681357"), Secret("24681357")), SetCodeResult::Updated);
  EXPECT_NE(ReadAll(ctx.paths.accessCode).find("m=65536"), std::string::npos);
  EXPECT_EQ(CheckEntry(ctx, Secret("24681357")), EntryResult::Granted);
  EXPECT_EQ(CheckEntry(ctx, Secret("24681358")), EntryResult::Denied);
}

}  // namespace
}  // namespace tresoria
