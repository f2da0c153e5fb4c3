// Names and files a user (or a hostile one) may hand the store, and the
// files the locking rules refuse: each gets a plain answer, and nothing is
// lost on the way. A file that is locked is taken out again, and then every
// byte, mode and extended attribute under the test folder (the store
// included) is as it was before.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <optional>

#include "store/base/io_error.h"
#include "store/files/scramble.h"
#include "store/hold/sweep.h"
#include "store/index/vault_index.h"
#include "store/vault/access_code.h"
#include "store/vault/locking.h"
#include "store/vault/tell_tale.h"
#include "support/file_state.h"
#include "support/scratch_mount.h"
#include "support/store_fixture.h"
#include "support/store_probe.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"

namespace tresoria {
namespace {

namespace fs = std::filesystem;
using testing::MakeFile;
using testing::ReadAll;
using testing::SnapshotTree;
using testing::TempDir;
using testing::WriteAll;

using testing::Outcome;

std::string Add(const StoreContext& ctx, const std::string& name) {
  return Outcome([&]() -> std::string {
    return AddToVault(ctx, name) == AddResult::Added ? "Added" : "NotFound";
  });
}

std::string Remove(const StoreContext& ctx, const std::string& name) {
  return Outcome([&]() -> std::string {
    return RemoveFromVault(ctx, name) == RemoveResult::Removed ? "Removed" : "NotFound";
  });
}

using Dir = const std::string&;
using Ctx = const StoreContext&;

const std::string kStoreFile = "Refusal: The Vault's own files cannot be put into the Vault";
const std::string kStoreFileOut = "Refusal: The Vault's own files are never in the Vault";
const std::string kStoreFolderOut =
    "Refusal: The files in the Vault's own folder are never in the Vault";
const std::string kDenied = "IoError: File access denied";
const std::string kBadChar =
    "Refusal: A file name holding CR or Ctrl-Z cannot stand in the Vault's index";
const bool kRoot = ::geteuid() == 0;

// What a case does with the name.
enum class Act {
  kAdd,             // adds it, and nothing else
  kRemove,          // takes it out, and nothing else
  kAddThenTakeOut,  // adds it; a locked one is taken out again, for anything
                    // else the removal must be answered as plainly
};

struct NameCase {
  const char* label;
  // Makes the files and returns the name to hand over.
  std::function<std::string(const std::string& dir, const StoreContext&)> setUp;
  std::string outcome;  // of the first call
  Act act = Act::kAddThenTakeOut;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

// A store with a code, an empty log and an index holding one name.
class StoreFixture : public testing::StoreTest {
 protected:
  StoreFixture() {
    PrepareStoreDir(ctx_);
    SetCode(ctx_, Secret("12345678"), Secret("12345678"));
    ClearLog(ctx_);
    EnsureIndex(ctx_);
    AppendToIndex(ctx_, "someone else's file");
  }
};

// Programs a case started, ended after it.
std::vector<pid_t>& Children() {
  static std::vector<pid_t> pids;
  return pids;
}

class NameTest : public StoreFixture, public ::testing::WithParamInterface<NameCase> {
 protected:
  void TearDown() override {
    for (pid_t pid : Children()) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    Children().clear();
  }
};

// A copy of sleep(1) at `path`, running.
std::string RunningProgram(const std::string& path) {
  fs::copy_file("/bin/sleep", path);
  ::chmod(path.c_str(), 0755);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(path.c_str(), path.c_str(), "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  Children().push_back(pid);
  // Running once the child's image is the copy.
  const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
  for (int i = 0; i < 500 && fs::read_symlink(exe).string() != path; ++i) ::usleep(10000);
  return path;
}

TEST_P(NameTest, AnsweredPlainlyAndNothingLost) {
  const auto& c = GetParam();
  const std::string name = c.setUp(dir_.path(), ctx_);
  const auto before = SnapshotTree(dir_.path());
  const auto indexBefore = testing::IndexLines(ctx_);
  ::alarm(20);  // a name that blocks an open (a FIFO) ends the test, not the suite
  const std::string outcome = c.act == Act::kRemove ? Remove(ctx_, name) : Add(ctx_, name);
  EXPECT_EQ(outcome, c.outcome);
  if (c.act == Act::kAddThenTakeOut && outcome == "Added") {
    // Locked means scrambled, every byte: the file holds the user's words
    // shifted by the constant, and the index lists the name as given.
    ASSERT_TRUE(name.starts_with(dir_.path()));
    const std::string plain = before.at(name.substr(dir_.path().size())).bytes;
    ASSERT_FALSE(plain.empty());
    const std::string locked = ReadAll(name);
    ASSERT_EQ(locked.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i) {
      ASSERT_EQ(static_cast<unsigned char>(locked[i]),
                static_cast<unsigned char>(plain[i] + ScrambleConstant))
          << "byte " << i;
    }
    EXPECT_EQ(testing::IndexLines(ctx_).back(), name);
    EXPECT_EQ(Remove(ctx_, name), "Removed");
  } else if (c.act == Act::kAddThenTakeOut) {
    // Nothing to take out: removing it is refused as plainly.
    const std::string removed = Remove(ctx_, name);
    EXPECT_TRUE(removed == "NotFound" || removed.starts_with("Refusal: ") ||
                removed.starts_with("IoError: "))
        << removed;
  }
  ::alarm(0);
  EXPECT_EQ(SnapshotTree(dir_.path()), before);
  EXPECT_EQ(testing::IndexLines(ctx_), indexBefore);
  EXPECT_EQ(CheckEntry(ctx_, Secret("12345678")), EntryResult::Granted);
}

// `path`, given the vault's mark by someone else's hand.
std::string MarkedFromOutside(const std::string& path) {
  const char value[] = "set from outside";
  EXPECT_EQ(::setxattr(path.c_str(), "user.tresoria.locked", value, sizeof value - 1, 0), 0)
      << path;
  return path;
}

// A file locked already, the name to hand over.
std::string AddedFile(Dir d, Ctx ctx) {
  MakeFile(d + "/f", "abc");
  EXPECT_EQ(AddToVault(ctx, d + "/f"), AddResult::Added);
  return d + "/f";
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameTest,
    ::testing::Values(
        // The locking rules' own refusals and answers.
        NameCase{"ReadOnly", [](Dir d, Ctx) { return MakeFile(d + "/f", "abc", 0444); }, kDenied,
                 Act::kAdd},
        NameCase{"MissingAdd", [](Dir d, Ctx) { return d + "/nope"; }, "NotFound", Act::kAdd},
        NameCase{"MissingRemove", [](Dir d, Ctx) { return d + "/nope"; }, "NotFound", Act::kRemove},
        NameCase{"FolderAdd", [](Dir d, Ctx) { return std::string(d); }, "NotFound", Act::kAdd},
        NameCase{"EmptyName", [](Dir, Ctx) { return std::string(); }, "NotFound", Act::kAdd},
        NameCase{"AddTwice", [](Dir d, Ctx ctx) { return AddedFile(d, ctx); }, kDenied, Act::kAdd},
        NameCase{"MarkedWithWriteGivenBack",
                 [](Dir d, Ctx ctx) {
                   auto name = AddedFile(d, ctx);
                   ::chmod(name.c_str(), 0644);
                   return name;
                 },
                 "Refusal: This file is in the Vault already", Act::kAdd},
        NameCase{"RemovePlain", [](Dir d, Ctx) { return MakeFile(d + "/f", "abc"); },
                 "Refusal: File is not in the Vault!", Act::kRemove},
        NameCase{"IndexByOtherSpelling", [](Dir d, Ctx) { return d + "/store/./vault.dat"; },
                 kStoreFile, Act::kAdd},
        NameCase{"HardLinkedFirstName",
                 [](Dir d, Ctx) {
                   MakeFile(d + "/f", "abc");
                   fs::create_hard_link(d + "/f", d + "/g");
                   return d + "/f";
                 },
                 "Refusal: A file with more than one name (hard link) cannot be put into "
                 "the Vault",
                 Act::kAdd},
        // Names and files a user may hand over.

        NameCase{"LfInName", [](Dir d, Ctx) { return MakeFile(d + "/a\nb"); }, "Added"},
        NameCase{"CrInName", [](Dir d, Ctx) { return MakeFile(d + "/a\rb"); }, kBadChar},
        NameCase{"CtrlZInName",
                 [](Dir d, Ctx) {
                   return MakeFile(d +
                                   "/a\x1a"
                                   "b");
                 },
                 kBadChar},
        NameCase{"LeadingSpaces", [](Dir d, Ctx) { return MakeFile(d + "/  lead.txt"); }, "Added"},
        NameCase{"TrailingSpaces", [](Dir d, Ctx) { return MakeFile(d + "/trail.txt  "); },
                 "Added"},
        NameCase{"SpacesAroundAnExistingName",
                 [](Dir d, Ctx) {
                   MakeFile(d + "/f.txt");
                   return d + "/ f.txt ";
                 },
                 "NotFound"},
        NameCase{"RelativeNameWithSpaces",
                 [](Dir d, Ctx) {
                   MakeFile(d + "/f.txt");
                   return " " + d + "/f.txt";
                 },
                 "NotFound"},
        NameCase{"NotUtf8", [](Dir d, Ctx) { return MakeFile(d + "/caf\xe9\xff.txt"); }, "Added"},
        NameCase{"NulInName",
                 [](Dir d, Ctx) {
                   MakeFile(d + "/f.txt");
                   return d + "/f.txt" + std::string(1, '\0') + "x";
                 },
                 "NotFound"},
        NameCase{"FourThousandCharacterName",
                 [](Dir d, Ctx) { return d + "/" + std::string(4000, 'n'); }, "NotFound"},
        NameCase{"FourThousandCharacterPathThatExists",
                 [](Dir d, Ctx) {
                   std::string path = d;
                   while (path.size() < 3900) path += "/" + std::string(60, 'd');
                   fs::create_directories(path);
                   path += "/" + std::string(4000 - path.size(), 'f');
                   return MakeFile(path);
                 },
                 "Added"},
        NameCase{"Directory",
                 [](Dir d, Ctx) {
                   fs::create_directory(d + "/folder");
                   return d + "/folder";
                 },
                 "NotFound"},
        NameCase{"SymbolicLinkToFile",
                 [](Dir d, Ctx) {
                   MakeFile(d + "/target");
                   fs::create_symlink(d + "/target", d + "/link");
                   return d + "/link";
                 },
                 "Refusal: A symbolic link cannot be put into the Vault: add the file it "
                 "points to"},
        NameCase{"DanglingSymbolicLink",
                 [](Dir d, Ctx) {
                   fs::create_symlink(d + "/nowhere", d + "/link");
                   return d + "/link";
                 },
                 "NotFound"},
        NameCase{"SymbolicLinkLoop",
                 [](Dir d, Ctx) {
                   fs::create_symlink(d + "/loop", d + "/loop");
                   return d + "/loop";
                 },
                 "NotFound"},
        NameCase{"Fifo",
                 [](Dir d, Ctx) {
                   ::mkfifo((d + "/fifo").c_str(), 0644);
                   return d + "/fifo";
                 },
                 "NotFound"},
        NameCase{"DevNull", [](Dir, Ctx) { return std::string("/dev/null"); }, "NotFound"},
        // Root may write into the folder anyway, so the file is locked and
        // restored; anyone else is told the folder is not theirs to write.
        NameCase{"FileInFolderWithoutWritePermission",
                 [](Dir d, Ctx) {
                   fs::create_directory(d + "/ro");
                   MakeFile(d + "/ro/f.txt");
                   ::chmod((d + "/ro").c_str(), 0555);
                   return d + "/ro/f.txt";
                 },
                 kRoot ? "Added" : "IoError: File access denied"},
        // No one may read it, root included: locking would leave a file that
        // could not be given its mode back.
        NameCase{"FileWithoutReadPermission",
                 [](Dir d, Ctx) { return MakeFile(d + "/wo.txt", "secret", 0200); },
                 "IoError: File access denied"},
        NameCase{"FileWithNoPermissionAtAll",
                 [](Dir d, Ctx) { return MakeFile(d + "/none.txt", "secret", 0000); },
                 "IoError: File access denied"},
        NameCase{"HardLinkedFile",
                 [](Dir d, Ctx) {
                   MakeFile(d + "/f");
                   fs::create_hard_link(d + "/f", d + "/g");
                   return d + "/g";
                 },
                 "Refusal: A file with more than one name (hard link) cannot be put into "
                 "the Vault"},
        NameCase{"RunningProgram", [](Dir d, Ctx) { return RunningProgram(d + "/prog"); },
                 "IoError: File is a running program", Act::kAdd},
        // The file's name fits, its working file's full name beside it
        // would not: the working file is named within its open folder, so
        // the file is locked and taken out whole all the same.
        NameCase{"WorkingFileNameTooLong",
                 [](Dir d, Ctx) {
                   std::string path = d;
                   while (path.size() < 4000) path += "/" + std::string(60, 'd');
                   path += "/" + std::string(4080 - path.size(), 'd');
                   fs::create_directories(path);
                   return MakeFile(path + "/f");
                 },
                 "Added"},
        NameCase{"StoreFolder", [](Dir, Ctx ctx) { return ctx.paths.dir; }, "NotFound"},
        NameCase{"AccessCodeFile", [](Dir, Ctx ctx) { return ctx.paths.accessCode; }, kStoreFile},
        NameCase{"IllegalLog", [](Dir, Ctx ctx) { return ctx.paths.illegalLog; }, kStoreFile},
        NameCase{"VaultIndex", [](Dir, Ctx ctx) { return ctx.paths.vaultIndex; }, kStoreFile},
        // A mark set on a store file from outside does not make it a file
        // to unlock: shifting the code file would deny the right code.
        NameCase{"MarkedAccessCodeFileRemove",
                 [](Dir, Ctx ctx) { return MarkedFromOutside(ctx.paths.accessCode); },
                 kStoreFileOut, Act::kRemove},
        NameCase{"MarkedVaultIndexRemove",
                 [](Dir, Ctx ctx) { return MarkedFromOutside(ctx.paths.vaultIndex); },
                 kStoreFileOut, Act::kRemove},
        NameCase{"MarkedLogThroughALinkedFolderRemove",
                 [](Dir d, Ctx ctx) {
                   MarkedFromOutside(ctx.paths.illegalLog);
                   fs::create_directory_symlink(ctx.paths.dir, d + "/elsewhere");
                   return d + "/elsewhere/shell.ith";
                 },
                 kStoreFileOut, Act::kRemove},
        NameCase{"MarkedFileInStoreFolderRemove",
                 [](Dir, Ctx ctx) {
                   return MarkedFromOutside(MakeFile(ctx.paths.dir + "/notes", "mine"));
                 },
                 kStoreFolderOut, Act::kRemove},
        NameCase{"VaultIndexThroughALinkedFolder",
                 [](Dir d, Ctx ctx) {
                   fs::create_directory_symlink(ctx.paths.dir, d + "/elsewhere");
                   return d + "/elsewhere/vault.dat";
                 },
                 kStoreFile}),
    [](const auto& info) { return std::string(info.param.label); });

// Store files edited by hand into garbage.
struct GarbageCase {
  const char* label;
  std::string bytes;
};

void PrintTo(const GarbageCase& c, std::ostream* os) { *os << c.label; }

const std::string kMegabyteLine(1 << 20, 'x');
const std::string kBinary = [] {
  std::string s;
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s + s;
}();

class GarbageStoreFileTest : public StoreFixture {};

class GarbageCodeFileTest : public GarbageStoreFileTest,
                            public ::testing::WithParamInterface<GarbageCase> {};

// However the code file was spoilt, no typed entry opens the vault, the
// check ends promptly, the wrong entry is logged and the file is left as it
// was; a new code can still be set over it.
TEST_P(GarbageCodeFileTest, OpensForNoTypedEntryAndIsKept) {
  WriteAll(ctx_.paths.accessCode, GetParam().bytes);
  ::alarm(20);  // a verifier asking for hours of work must not be run
  for (const char* entry : {"", "12345678", "00000000"}) {
    ClearLog(ctx_);
    EXPECT_EQ(CheckEntry(ctx_, Secret(entry)), EntryResult::Denied) << entry;
    EXPECT_EQ(ReadAll(ctx_.paths.illegalLog), testing::kTestTimeRecord);
  }
  ::alarm(0);
  EXPECT_EQ(ReadAll(ctx_.paths.accessCode), GetParam().bytes);
  ASSERT_EQ(SetCode(ctx_, Secret("24682468"), Secret("24682468")), SetCodeResult::Updated);
  EXPECT_EQ(CheckEntry(ctx_, Secret("24682468")), EntryResult::Granted);
}

INSTANTIATE_TEST_SUITE_P(
    Files, GarbageCodeFileTest,
    ::testing::Values(
        GarbageCase{"BinaryBytes", kBinary}, GarbageCase{"MegabyteLine", kMegabyteLine},
        GarbageCase{"Nuls", std::string(64, '\0') + "\r\n"},
        GarbageCase{"DigitsAfterNul", std::string("\0"
                                                  "12345678\r\n",
                                                  11)},
        GarbageCase{"BrokenVerifier", "$argon2id$v=19$m=8,t=1,p=1$garbage\r\n"},
        GarbageCase{"VerifierAskingForHours",
                    "$argon2id$v=19$m=8,t=4294967295,p=1$c29tZXNhbHRzb21lc2FsdA$"
                    "aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaGhhc2g\r\n"},
        GarbageCase{"VerifierAskingForTerabytes",
                    "$argon2id$v=19$m=4294967295,t=1,p=1$c29tZXNhbHRzb21lc2FsdA$"
                    "aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaGhhc2g\r\n"},
        GarbageCase{"VerifierWithHugeNumber",
                    "$argon2id$v=19$m=99999999999999999999999,t=1,p=1$c29tZXNhbHQ$aGFzaA\r\n"}),
    [](const auto& info) { return std::string(info.param.label); });

class GarbageIndexTest : public GarbageStoreFileTest,
                         public ::testing::WithParamInterface<GarbageCase> {};

// A spoilt index still reads, the tell-tale reports missing files rather
// than failing, and adding and removing a file keep every line it held.
TEST_P(GarbageIndexTest, ReadsAndKeepsItsLines) {
  WriteAll(ctx_.paths.vaultIndex, GetParam().bytes);
  const std::vector<std::string> lines = testing::IndexLines(ctx_);
  EXPECT_FALSE(lines.empty());
  EXPECT_FALSE(AllListedFilesExist(ctx_));
  TellTaleReport report;
  RunTellTale(ctx_, report);
  EXPECT_EQ(report.vaultFiles, "File(s) Missing");

  const std::string file = MakeFile(dir_ / "mine.txt", "mine");
  ASSERT_EQ(Add(ctx_, file), "Added");
  EXPECT_EQ(Remove(ctx_, file), "Removed");
  EXPECT_EQ(ReadAll(file), "mine");
  EXPECT_EQ(testing::IndexLines(ctx_), lines);
}

INSTANTIATE_TEST_SUITE_P(Files, GarbageIndexTest,
                         ::testing::Values(GarbageCase{"BinaryBytes", kBinary},
                                           GarbageCase{"MegabyteLine", kMegabyteLine + "\r\n"},
                                           GarbageCase{"Nuls", std::string(64, '\0')},
                                           GarbageCase{"NulInsideAName",
                                                       std::string("/etc/passwd\0x\r\n", 15)},
                                           GarbageCase{"LfOnlyLines", "a\nb\nc\n"}),
                         [](const auto& info) { return std::string(info.param.label); });

// The log or the index replaced by something that is not a regular file:
// the start-up check and the operations that read them fail at once in the
// error box, and what a link points to is left alone.
struct StoreFileKindCase {
  const char* label;
  bool index;  // the index, else the log
  std::function<void(const std::string& path, const std::string& dir)> make;
};

void PrintTo(const StoreFileKindCase& c, std::ostream* os) { *os << c.label; }

class StoreFileKindTest : public StoreFixture,
                          public ::testing::WithParamInterface<StoreFileKindCase> {};

TEST_P(StoreFileKindTest, FailsAtOnceAndFollowsNothing) {
  const auto& c = GetParam();
  const std::string path = c.index ? ctx_.paths.vaultIndex : ctx_.paths.illegalLog;
  const std::string shared = MakeFile(dir_ / "shared.txt", "someone's\r\n");
  fs::remove(path);
  c.make(path, dir_.path());
  const auto failure = [](auto op) {
    return Outcome([&]() -> std::string {
      op();
      return "no failure";
    });
  };
  const std::string kNotRegular = "IoError: Not a regular file";
  ::alarm(20);  // an open that waits ends the test run, not the suite
  TellTaleReport report;
  EXPECT_EQ(failure([&] { RunTellTale(ctx_, report); }), kNotRegular);
  if (c.index) {
    EXPECT_EQ(failure([&] { LoadIndex(ctx_, [](const std::string&) {}); }), kNotRegular);
    EXPECT_EQ(Add(ctx_, MakeFile(dir_ / "mine.txt", "mine")), kNotRegular);
    EXPECT_EQ(ReadAll(dir_ / "mine.txt"), "mine");
  } else {
    EXPECT_EQ(failure([&] { ClearLog(ctx_); }), kNotRegular);
    EXPECT_EQ(failure([&] { CheckEntry(ctx_, Secret("00000000")); }), kNotRegular);
  }
  ::alarm(0);
  EXPECT_EQ(ReadAll(shared), "someone's\r\n");
  EXPECT_EQ(testing::ModeOf(shared), 0644u);
}

const auto kFifo = [](const std::string& p, const std::string&) {
  ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
};
const auto kLinkToShared = [](const std::string& p, const std::string& d) {
  fs::create_symlink(d + "/shared.txt", p);
};
const auto kDanglingLink = [](const std::string& p, const std::string& d) {
  fs::create_symlink(d + "/nowhere", p);
};

INSTANTIATE_TEST_SUITE_P(
    Kinds, StoreFileKindTest,
    ::testing::Values(StoreFileKindCase{"FifoAsLog", false, kFifo},
                      StoreFileKindCase{"FifoAsIndex", true, kFifo},
                      StoreFileKindCase{"LinkAsLog", false, kLinkToShared},
                      StoreFileKindCase{"LinkAsIndex", true, kLinkToShared},
                      StoreFileKindCase{"DanglingLinkAsLog", false, kDanglingLink},
                      StoreFileKindCase{"DanglingLinkAsIndex", true, kDanglingLink}),
    [](const auto& info) { return std::string(info.param.label); });

// A store file replaced by a hard link to a user's file, or by another
// account's file: every operation that would write it is refused, and the
// user's file keeps its bytes.
struct SharedStoreFileCase {
  const char* label;
  std::function<std::string(const StoreContext&)> path;
  bool hardLink;  // else another account's file (root only)
  // An operation that writes the file.
  std::function<void(const StoreContext&, const std::string& mine)> write;
};

void PrintTo(const SharedStoreFileCase& c, std::ostream* os) { *os << c.label; }

class SharedStoreFileTest : public StoreFixture,
                            public ::testing::WithParamInterface<SharedStoreFileCase> {};

TEST_P(SharedStoreFileTest, NeverWrittenThrough) {
  const auto& c = GetParam();
  const std::string path = c.path(ctx_);
  const std::string diary = MakeFile(dir_ / "diary.txt", "dear diary\r\n");
  if (c.hardLink) {
    fs::remove(path);
    fs::create_hard_link(diary, path);
  } else {
    if (!kRoot) GTEST_SKIP() << "only root can give a file away";
    WriteAll(path, "theirs\r\n");
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  }
  const std::string watched = c.hardLink ? diary : path;
  const std::string was = ReadAll(watched);
  const std::string mine = MakeFile(dir_ / "mine.txt", "mine");
  const auto failure = [](auto op) {
    return Outcome([&]() -> std::string {
      op();
      return "no failure";
    });
  };
  const std::string kRefused = "IoError: Store file has another name or owner";
  EXPECT_EQ(failure([&] { c.write(ctx_, mine); }), kRefused);
  // Every other operation either leaves it alone or is refused as plainly.
  for (const std::string& outcome :
       {failure([&] { ClearLog(ctx_); }), failure([&] { RecordIllegalAttempt(ctx_); }),
        failure([&] { SetCode(ctx_, Secret("87654321"), Secret("87654321")); }),
        failure([&] { AppendToIndex(ctx_, "x"); }), Add(ctx_, mine)}) {
    EXPECT_TRUE(outcome == kRefused || outcome == "no failure" || outcome == "Added") << outcome;
  }
  EXPECT_EQ(ReadAll(watched), was);
}

const auto kWriteLog = [](Ctx ctx, Dir) { RecordIllegalAttempt(ctx); };
const auto kClearLog = [](Ctx ctx, Dir) { ClearLog(ctx); };
const auto kWriteIndex = [](Ctx ctx, Dir) { AppendToIndex(ctx, "x"); };
const auto kWriteCode = [](Ctx ctx, Dir) { SetCode(ctx, Secret("87654321"), Secret("87654321")); };
const auto kWriteRecord = [](Ctx ctx, Dir mine) { AddToVault(ctx, mine); };

INSTANTIATE_TEST_SUITE_P(
    Files, SharedStoreFileTest,
    ::testing::Values(
        SharedStoreFileCase{"HardLinkAsLog", [](Ctx ctx) { return ctx.paths.illegalLog; }, true,
                            kWriteLog},
        SharedStoreFileCase{"HardLinkAsLogCleared", [](Ctx ctx) { return ctx.paths.illegalLog; },
                            true, kClearLog},
        SharedStoreFileCase{"HardLinkAsIndex", [](Ctx ctx) { return ctx.paths.vaultIndex; }, true,
                            kWriteIndex},
        SharedStoreFileCase{"HardLinkAsCode", [](Ctx ctx) { return ctx.paths.accessCode; }, true,
                            kWriteCode},
        SharedStoreFileCase{"HardLinkAsRecord", [](Ctx ctx) { return ctx.paths.inFlight; }, true,
                            kWriteRecord},
        SharedStoreFileCase{"ForeignLog", [](Ctx ctx) { return ctx.paths.illegalLog; }, false,
                            kWriteLog},
        SharedStoreFileCase{"ForeignIndex", [](Ctx ctx) { return ctx.paths.vaultIndex; }, false,
                            kWriteIndex},
        SharedStoreFileCase{"ForeignRecord", [](Ctx ctx) { return ctx.paths.inFlight; }, false,
                            kWriteRecord}),
    [](const auto& info) { return std::string(info.param.label); });

// A spoilt in-flight record: the start's sweep removes only working files
// this program could have made, in the folder a line names.
struct SpoiltRecordCase {
  const char* label;
  // Makes the files under `d` and returns the record's line (without LF).
  std::function<std::string(const std::string& d)> setUp;
  // The files under `d` that the sweep must have removed.
  std::vector<std::string> removed;
  // The record made this long after its line, as a hole.
  uint64_t sparseTo = 0;
};

void PrintTo(const SpoiltRecordCase& c, std::ostream* os) { *os << c.label; }

class SpoiltRecordTest : public StoreFixture,
                         public ::testing::WithParamInterface<SpoiltRecordCase> {};

TEST_P(SpoiltRecordTest, SweepsOnlyItsOwn) {
  const auto& c = GetParam();
  const std::string d = dir_ / "user";
  fs::create_directory(d);
  const std::string line = c.setUp(d);
  if (IsSkipped()) return;
  WriteAll(ctx_.paths.inFlight, line + "\n");
  ::chmod(ctx_.paths.inFlight.c_str(), 0600);
  if (c.sparseTo > 0) {
    if (::truncate(ctx_.paths.inFlight.c_str(), static_cast<off_t>(c.sparseTo)) != 0) {
      GTEST_SKIP() << "no sparse file of that size here";
    }
  }
  auto before = SnapshotTree(d);
  ::alarm(20);  // a record read to its end would take minutes
  SweepStoreDir(ctx_);
  ::alarm(0);
  for (const auto& name : c.removed) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(d + name))) << name;
    before.erase(name);
  }
  EXPECT_EQ(SnapshotTree(d), before);
  EXPECT_EQ(fs::file_size(ctx_.paths.inFlight), 0u);
}

const char kTag[] = "/.tresoria-ab12cd-";

INSTANTIATE_TEST_SUITE_P(
    Lines, SpoiltRecordTest,
    ::testing::Values(SpoiltRecordCase{"OwnWorkingFile",
                                       [](Dir d) {
                                         MakeFile(d + kTag + "Xy12Zw.tmp", "scrambled");
                                         MakeFile(d + "/.tresoria-notes.tmp", "mine");
                                         return d + kTag;
                                       },
                                       {std::string(kTag) + "Xy12Zw.tmp"}},
                      SpoiltRecordCase{"HugeSparseRecord",
                                       [](Dir d) {
                                         MakeFile(d + kTag + "Xy12Zw.tmp", "scrambled");
                                         return d + kTag;
                                       },
                                       {std::string(kTag) + "Xy12Zw.tmp"},
                                       uint64_t{1} << 40},
                      SpoiltRecordCase{"BarePrefix",
                                       [](Dir d) {
                                         MakeFile(d + "/.tresoria-notes.tmp", "mine");
                                         MakeFile(d + kTag + "Xy12Zw.tmp", "mine too");
                                         return d + "/.tresoria-";
                                       },
                                       {}},
                      SpoiltRecordCase{"NameLongerThanOurs",
                                       [](Dir d) {
                                         MakeFile(d + kTag + "Xy12Zw-notes.tmp", "mine");
                                         MakeFile(d + kTag + "Xy12Zw.tmp.bak", "mine too");
                                         return d + kTag;
                                       },
                                       {}},
                      SpoiltRecordCase{"ThroughALinkedFolder",
                                       [](Dir d) {
                                         fs::create_directory(d + "/target");
                                         MakeFile(d + "/target" + kTag + "Xy12Zw.tmp", "mine");
                                         fs::create_directory_symlink(d + "/target", d + "/link");
                                         return d + "/link" + kTag;
                                       },
                                       {}},
                      SpoiltRecordCase{"ThroughDotDot",
                                       [](Dir d) {
                                         fs::create_directory(d + "/sub");
                                         MakeFile(d + kTag + "Xy12Zw.tmp", "mine");
                                         return d + "/sub/.." + kTag;
                                       },
                                       {}},
                      SpoiltRecordCase{"RelativeFolder",
                                       [](Dir d) {
                                         MakeFile(d + kTag + "Xy12Zw.tmp", "mine");
                                         return std::string("user") + kTag;
                                       },
                                       {}},
                      SpoiltRecordCase{"HardLinkedWorkingName",
                                       [](Dir d) {
                                         MakeFile(d + "/mine", "mine");
                                         fs::create_hard_link(d + "/mine", d + kTag + "Xy12Zw.tmp");
                                         return d + kTag;
                                       },
                                       {}},
                      SpoiltRecordCase{"LinkAtWorkingName",
                                       [](Dir d) {
                                         MakeFile(d + "/mine", "mine");
                                         fs::create_symlink(d + "/mine", d + kTag + "Xy12Zw.tmp");
                                         return d + kTag;
                                       },
                                       {}},
                      SpoiltRecordCase{"FolderAtWorkingName",
                                       [](Dir d) {
                                         fs::create_directory(d + kTag + "Xy12Zw.tmp");
                                         return d + kTag;
                                       },
                                       {}},
                      SpoiltRecordCase{"AnotherAccountsFile",
                                       [](Dir d) -> std::string {
                                         if (!kRoot) {
                                           [] {
                                             GTEST_SKIP() << "only root can give a file away";
                                           }();
                                           return "";
                                         }
                                         const std::string f =
                                             MakeFile(d + kTag + "Xy12Zw.tmp", "theirs");
                                         EXPECT_EQ(::chown(f.c_str(), 65534, 65534), 0);
                                         return d + kTag;
                                       },
                                       {}}),
    [](const auto& info) { return std::string(info.param.label); });

// Files whose locking fails for a reason of their own: the user reads why,
// and the file (its access time included), the folder and the index are as
// they were.
struct PlainMessageCase {
  const char* label;
  // Readies the plain file at `path`; may skip.
  std::function<void(const std::string& path)> setUp;
  std::string outcome;
  bool leased = false;  // another program holds a write lease on it
  // The file stands on an image of this file system, not in the temporary
  // folder, whatever that is (tmpfs has room for any attribute).
  const char* fileSystem = nullptr;
};

void PrintTo(const PlainMessageCase& c, std::ostream* os) { *os << c.label; }

void EndChildren() {
  for (pid_t pid : Children()) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  Children().clear();
}

void WriteLeaseByAnother(const std::string& path);

class PlainMessageTest : public StoreFixture,
                         public ::testing::WithParamInterface<PlainMessageCase> {
 protected:
  void TearDown() override { EndChildren(); }
};

TEST_P(PlainMessageTest, SaysWhyAndChangesNothing) {
  const auto& c = GetParam();
  // The image lies outside the folder compared below: the file system's own
  // writes change it at any time.
  TempDir images;
  std::optional<testing::ScratchMount> mount;
  std::string folder = dir_.path();
  if (c.fileSystem != nullptr) {
    mount.emplace(testing::ScratchMount::Loop(dir_ / "disk", images / "disk.img", c.fileSystem,
                                              std::string("mkfs.") + c.fileSystem + " -q"));
    if (!mount->mounted()) GTEST_SKIP() << "skipped: " << mount->why();
    folder = mount->dir();
  }
  const std::string path = MakeFile(folder + "/f.txt", "user data");
  if (c.setUp) c.setUp(path);
  if (IsSkipped() || HasFatalFailure()) return;
  const auto before = SnapshotTree(dir_.path());
  const auto indexBefore = testing::IndexLines(ctx_);
  const struct timespec old[2] = {{1000000000, 0}, {0, UTIME_OMIT}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  if (c.leased) WriteLeaseByAnother(path);
  if (IsSkipped() || HasFatalFailure()) return;
  ::alarm(20);
  EXPECT_EQ(Add(ctx_, path), c.outcome);
  ::alarm(0);
  EndChildren();  // a lease holder would hold up the look at the file
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(SnapshotTree(dir_.path()), before);
  EXPECT_EQ(testing::IndexLines(ctx_), indexBefore);
}

// Another program holding a write lease on `path`, kept until the test ends.
void WriteLeaseByAnother(const std::string& path) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGIO, SIG_IGN);  // the lease break we cause must not end it
    const int fd = ::open(path.c_str(), O_RDWR);
    const char ok = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
    if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  Children().push_back(pid);
  char ok = 'n';
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  if (ok != 'y') GTEST_SKIP() << "no write lease on this file system";
}

// A user xattr as large as the file can hold, so that the copy, which bears
// the Vault's own beside it, cannot.
void FillAttributeRoom(const std::string& path) {
  size_t lo = 0, hi = 1 << 16;  // lo fits, hi does not
  const std::string big(hi, 'v');
  if (::setxattr(path.c_str(), "user.big", big.data(), hi, 0) == 0) {
    GTEST_SKIP() << "this file system has room for any attribute";
  }
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    if (::setxattr(path.c_str(), "user.big", big.data(), mid, 0) == 0) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  ASSERT_GT(lo, 0u);
  ASSERT_EQ(::setxattr(path.c_str(), "user.big", big.data(), lo, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PlainMessageTest,
    ::testing::Values(
        PlainMessageCase{"LongDosAttributes",
                         [](Dir p) {
                           const std::string v = "0x20" + std::string(2048, ' ');
                           ASSERT_EQ(::setxattr(p.c_str(), "user.DOSATTRIB", v.data(), v.size(), 0),
                                     0);
                         },
                         "Refusal: This file's DOS attributes (user.DOSATTRIB) are too long for "
                         "the Vault to keep"},
        PlainMessageCase{"AttributeFillingItsRoom", FillAttributeRoom,
                         "IoError: This file's extended attributes leave no room for the Vault's "
                         "own on its copy",
                         false, "ext4"},
        PlainMessageCase{"WriteLeaseByAnother", nullptr, "IoError: I/O error 32", true}),
    [](const auto& info) { return std::string(info.param.label); });

// A store folder that is a link to a shared folder, or another account's
// folder: refused by every operation, and never tightened to the owner.
struct StoreFolderCase {
  const char* label;
  // Makes `shared` (mode 0755) and puts it, or a link to it, at the store's path.
  std::function<void(const std::string& shared, const std::string& storeDir)> make;
  const char* refusal;
};

void PrintTo(const StoreFolderCase& c, std::ostream* os) { *os << c.label; }

class StoreFolderTest : public testing::StoreTest,
                        public ::testing::WithParamInterface<StoreFolderCase> {};

TEST_P(StoreFolderTest, RefusedAndNothingChmodded) {
  const std::string shared = dir_ / "shared";
  fs::create_directory(shared);
  ::chmod(shared.c_str(), 0755);
  GetParam().make(shared, ctx_.paths.dir);
  if (HasFatalFailure() || IsSkipped()) return;
  const std::string refusal = std::string("Refusal: ") + GetParam().refusal;
  const auto failure = [](auto op) {
    return Outcome([&]() -> std::string {
      op();
      return "no failure";
    });
  };
  EXPECT_EQ(failure([&] { CheckStoreDir(ctx_); }), refusal);
  EXPECT_EQ(failure([&] { PrepareStoreDir(ctx_); }), refusal);
  EXPECT_EQ(failure([&] { SetCode(ctx_, Secret("12345678"), Secret("12345678")); }), refusal);
  EXPECT_EQ(failure([&] { ClearLog(ctx_); }), refusal);
  TellTaleReport report;
  EXPECT_EQ(failure([&] { RunTellTale(ctx_, report); }), refusal);
  const std::string folder = fs::canonical(shared);
  EXPECT_EQ(testing::ModeOf(folder), 0755u);
  EXPECT_TRUE(fs::is_empty(folder));
}

INSTANTIATE_TEST_SUITE_P(
    Folders, StoreFolderTest,
    ::testing::Values(StoreFolderCase{"LinkToASharedFolder",
                                      [](const std::string& shared, const std::string& store) {
                                        fs::create_directory_symlink(shared, store);
                                      },
                                      "The Vault's folder is a symbolic link: it is not used"},
                      StoreFolderCase{
                          "AnotherAccountsFolder",
                          [](const std::string& shared, const std::string& store) {
                            if (!kRoot) GTEST_SKIP() << "only root can give a folder away";
                            fs::rename(shared, store);
                            ASSERT_EQ(::chown(store.c_str(), 65534, 65534), 0);
                            fs::create_directory_symlink(store, shared);  // the same folder
                          },
                          "The Vault's folder belongs to another account: it is not used"}),
    [](const auto& info) { return std::string(info.param.label); });

// No home folder found: the store's name is relative, and nothing is made
// wherever the program happened to start.
TEST_F(GarbageStoreFileTest, StoreFolderWithoutAHomeIsRefused) {
  for (const char* dir : {"", "tresoria-store-without-home", "\\Tresoria"}) {
    SCOPED_TRACE(dir);
    ctx_.paths = StorePaths::InDir(dir);
    const std::string expected =
        "Refusal: The Vault's folder could not be found: the account has no home folder";
    EXPECT_EQ(Outcome([&]() -> std::string {
                PrepareStoreDir(ctx_);
                return "no failure";
              }),
              expected);
    EXPECT_EQ(Outcome([&]() -> std::string {
                ClearLog(ctx_);
                return "no failure";
              }),
              expected);
  }
  EXPECT_FALSE(fs::exists("tresoria-store-without-home"));
}

// The store folder replaced by a plain file: every operation fails plainly,
// none opens the vault, and neither that file nor the user's is touched.
TEST_F(GarbageStoreFileTest, StoreFolderReplacedByAFile) {
  const std::string file = MakeFile(dir_ / "mine.txt", "mine");
  fs::remove_all(ctx_.paths.dir);
  WriteAll(ctx_.paths.dir, "not a folder");
  const auto before = SnapshotTree(dir_.path());
  const auto failure = [](auto op) {
    return Outcome([&]() -> std::string {
      op();
      return "no failure";
    });
  };
  const std::string kInvalid = "IoError: Invalid filename";
  EXPECT_EQ(failure([&] { CheckEntry(ctx_, Secret("")); }), kInvalid);
  EXPECT_EQ(failure([&] { CheckEntry(ctx_, Secret("12345678")); }), kInvalid);
  EXPECT_EQ(failure([&] { SetCode(ctx_, Secret("12345678"), Secret("12345678")); }), kInvalid);
  EXPECT_EQ(failure([&] { ClearLog(ctx_); }), kInvalid);
  EXPECT_EQ(failure([&] { RecordIllegalAttempt(ctx_); }), kInvalid);
  EXPECT_EQ(failure([&] { EnsureIndex(ctx_); }), kInvalid);
  EXPECT_EQ(failure([&] { AllListedFilesExist(ctx_); }), kInvalid);
  TellTaleReport report;
  EXPECT_EQ(failure([&] { RunTellTale(ctx_, report); }), kInvalid);
  EXPECT_EQ(Add(ctx_, file), kInvalid);
  EXPECT_EQ(Remove(ctx_, file), kInvalid);
  EXPECT_EQ(SnapshotTree(dir_.path()), before);
}

}  // namespace
}  // namespace tresoria
