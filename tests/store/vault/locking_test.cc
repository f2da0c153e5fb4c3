#include "store/vault/locking.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "store/base/io_error.h"
#include "store/platform/env_wrapper.h"
#ifndef _WIN32
#include "store/platform/posix/posix_env.h"
#endif
#include "store/index/vault_index.h"
#include "support/file_state.h"
#include "support/store_fixture.h"
#include "support/store_probe.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace tresoria {
namespace {

namespace fs = std::filesystem;
using testing::ModeOf;
using testing::Outcome;
using testing::Pattern;
using testing::ReadAll;
using testing::Shifted;
using testing::SnapshotTree;
using testing::TempDir;
using testing::WorkFilesIn;
using testing::WriteAll;
using testing::Xattr;

// A test's name as the index lists it: Windows spells absolute names with
// its own separator.
std::string Listed(std::string name) {
#ifdef _WIN32
  std::replace(name.begin(), name.end(), '/', '\\');
#endif
  return name;
}

class LockingTest : public testing::StoreTest {
 protected:
  LockingTest() {
    PrepareStoreDir(ctx_);
    EnsureIndex(ctx_);
  }
  std::vector<std::string> Index() { return testing::IndexLines(ctx_); }
  // A plain file of the user's in the test's folder.
  std::string MakeFile(const std::string& name, const std::string& bytes, int mode = 0644) {
    return testing::MakeFile(dir_ / name, bytes, mode);
  }
};

struct RoundTripCase {
  const char* label;
  size_t size;
  mode_t plainMode;
  mode_t lockedMode;
  mode_t unlockedMode;
  unsigned umask = 022;  // the platform's, not the process's
};

class RoundTripTest : public LockingTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTripTest, LocksEveryByteAndRestoresIt) {
  const auto& c = GetParam();
  const std::string plain = Pattern(c.size);
  const std::string path = MakeFile("f.bin", plain, c.plainMode);
#ifndef _WIN32
  PosixEnv env(c.umask);
  ctx_.env = &env;
#endif

  ASSERT_EQ(AddToVault(ctx_, path), AddResult::Added);
  const std::string locked = ReadAll(path);
  ASSERT_EQ(locked.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    ASSERT_EQ(static_cast<unsigned char>(locked[i]),
              (static_cast<unsigned char>(plain[i]) + 0x5A) % 256)
        << "byte " << i;
  }
  EXPECT_EQ(testing::TraitsOf(path), testing::Locked());
#ifndef _WIN32
  EXPECT_EQ(ModeOf(path), c.lockedMode);
  EXPECT_EQ(Xattr(path, "user.DOSATTRIB"), "0x3");
  EXPECT_EQ(ReadAll(dir_ / ".hidden"), "f.bin\n");
  EXPECT_EQ(ModeOf(dir_ / ".hidden"), 0666 & ~c.umask);  // a file of the user's
#endif
  EXPECT_EQ(Index(), std::vector<std::string>{path});
  EXPECT_TRUE(WorkFilesIn(dir_.path()).empty());

  ASSERT_EQ(RemoveFromVault(ctx_, path), RemoveResult::Removed);
  EXPECT_TRUE(ReadAll(path) == plain);
  EXPECT_EQ(testing::TraitsOf(path), testing::Plain());
#ifndef _WIN32
  EXPECT_EQ(ModeOf(path), c.unlockedMode);
  EXPECT_EQ(testing::AllXattrs(path), (std::map<std::string, std::string>{}));
#endif
  EXPECT_FALSE(fs::exists(dir_ / ".hidden"));  // our line was its only one
  EXPECT_TRUE(Index().empty());
  EXPECT_TRUE(WorkFilesIn(dir_.path()).empty());
  EXPECT_TRUE(WorkFilesIn(ctx_.paths.dir).empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, RoundTripTest,
                         ::testing::Values(RoundTripCase{"Empty", 0, 0644, 0444, 0644},
                                           RoundTripCase{"OneByte", 1, 0644, 0444, 0644},
                                           RoundTripCase{"PageLessOne", 4095, 0644, 0444, 0644},
                                           RoundTripCase{"Page", 4096, 0644, 0444, 0644},
                                           RoundTripCase{"PagePlusOne", 4097, 0644, 0444, 0644},
                                           RoundTripCase{"EightMiBPlusOne", (8u << 20) + 1, 0644,
                                                         0444, 0644},
                                           // The mode comes back exactly, whatever the umask.
                                           RoundTripCase{"OwnerOnly", 300, 0600, 0400, 0600},
                                           RoundTripCase{"GroupWriteKept", 300, 0664, 0444, 0664},
                                           RoundTripCase{"GroupReadable", 300, 0640, 0440, 0640},
                                           RoundTripCase{"ExecutableKept", 300, 0755, 0555, 0755},
                                           RoundTripCase{"NoUmask", 300, 0644, 0444, 0644, 0},
                                           RoundTripCase{"TightUmask", 300, 0664, 0444, 0664, 077}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(LockingTest, RelativeNameKeepsUsersTempDatAndLocksOneOfThatName) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_.path());
  const std::string users = "user's own temp.dat";
  MakeFile("temp.dat", users);
  MakeFile("other.txt", "other");

  EXPECT_EQ(AddToVault(ctx_, "other.txt"), AddResult::Added);
  EXPECT_EQ(ReadAll("temp.dat"), users);
  EXPECT_EQ(RemoveFromVault(ctx_, "other.txt"), RemoveResult::Removed);
  EXPECT_EQ(ReadAll("temp.dat"), users);
  EXPECT_EQ(ReadAll("other.txt"), "other");

  EXPECT_EQ(AddToVault(ctx_, "temp.dat"), AddResult::Added);
  EXPECT_EQ(ReadAll("temp.dat"), Shifted(users, 0x5A));
  EXPECT_EQ(Index(), std::vector<std::string>{Listed(dir_ / "temp.dat")});
  EXPECT_EQ(RemoveFromVault(ctx_, "temp.dat"), RemoveResult::Removed);
  EXPECT_EQ(ReadAll("temp.dat"), users);
  EXPECT_TRUE(WorkFilesIn(".").empty());
  fs::current_path(before);
}

TEST_F(LockingTest, AddingOneListedAlreadyDoesNotListItTwice) {
  // A crash between unlocking and dropping the name leaves it listed.
  const std::string path = MakeFile("f", "abc");
  WriteAll(ctx_.paths.vaultIndex, path + "\r\n");
  EXPECT_EQ(AddToVault(ctx_, path), AddResult::Added);
  EXPECT_EQ(Index(), std::vector<std::string>{path});
  EXPECT_EQ(RemoveFromVault(ctx_, path), RemoveResult::Removed);
  EXPECT_EQ(ReadAll(path), "abc");
  EXPECT_TRUE(Index().empty());
}

// Counts the opens of one file.
class OpenCounter : public EnvWrapper {
 public:
  OpenCounter(Env* target, std::string path) : EnvWrapper(target), path_(std::move(path)) {}
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) override {
    if (path == path_) ++opens;
    return EnvWrapper::OpenForReading(path);
  }
  int opens = 0;

 private:
  std::string path_;
};

TEST_F(LockingTest, AddingReadsTheIndexOnceListedOrNot) {
  OpenCounter env(testing::TestEnv(), ctx_.paths.vaultIndex);
  StoreContext ctx = ctx_;
  ctx.env = &env;
  const std::string a = MakeFile("a", "1");
  const std::string b = MakeFile("b", "2");
  WriteAll(ctx_.paths.vaultIndex, b + "\r\n");  // listed, plain: a crash left it so
  for (const auto& path : {a, b}) {
    env.opens = 0;
    ASSERT_EQ(AddToVault(ctx, path), AddResult::Added);
    EXPECT_EQ(env.opens, 1) << path;
  }
  EXPECT_EQ(Index(), (std::vector<std::string>{b, a}));
  EXPECT_TRUE(WorkFilesIn(ctx_.paths.dir).empty());
}

// Root reads every file, so a file that refuses reading is made by a wrapper.
class UnreadableEnv : public EnvWrapper {
 public:
  UnreadableEnv(Env* target, std::string path) : EnvWrapper(target), path_(std::move(path)) {}
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) override {
    if (path == path_) throw IoError(ErrorKind::kAccessDenied, IoError::kAccessDenied, path);
    return EnvWrapper::OpenForReading(path);
  }

 private:
  std::string path_;
};

TEST_F(LockingTest, RemovingAFileThatCannotBeReadChangesNothing) {
  const std::string path = MakeFile("f", "abc");
  UnreadableEnv env(testing::TestEnv(), path);
  StoreContext ctx = ctx_;
  ctx.env = &env;
  // Not listed: plainly not in the vault, as before the mark was asked for.
  EXPECT_EQ(Outcome([&]() -> std::string {
              RemoveFromVault(ctx, path);
              return "Removed";
            }),
            "Refusal: File is not in the Vault!");
  // Listed: it may be locked, so its line must stay.
  WriteAll(ctx_.paths.vaultIndex, path + "\r\n");
  EXPECT_EQ(Outcome([&]() -> std::string {
              RemoveFromVault(ctx, path);
              return "Removed";
            }),
            "IoError: File access denied");
  EXPECT_EQ(Index(), std::vector<std::string>{path});
  EXPECT_EQ(ReadAll(path), "abc");
}

TEST_F(LockingTest, ListedFileWithoutMarkOnlyLosesItsLines) {
  const std::string path = MakeFile("f", "plain bytes");
  MakeFile(".hidden", "x\nf\n");
  WriteAll(ctx_.paths.vaultIndex, "other\r\n" + path + "\r\n" + path + "\r\n");
  EXPECT_EQ(RemoveFromVault(ctx_, path), RemoveResult::Removed);
  EXPECT_EQ(ReadAll(path), "plain bytes");
  EXPECT_EQ(testing::TraitsOf(path), testing::Plain());
  EXPECT_EQ(Index(), std::vector<std::string>{"other"});
  // Where hidden is a real attribute, a .hidden file is the user's own.
  EXPECT_EQ(ReadAll(dir_ / ".hidden"), ctx_.env->HiddenListName().empty() ? "x\nf\n" : "x\n");
}

TEST_F(LockingTest, HiddenListKeepsOtherLinesAndItsFailuresDoNotMatter) {
  if (ctx_.env->HiddenListName().empty()) GTEST_SKIP() << "hidden is a real attribute here";
  const std::string a = MakeFile("a", "1");
  const std::string b = MakeFile("b", "2");
  MakeFile(".hidden", "keep me\nlast", 0640);
  ASSERT_EQ(AddToVault(ctx_, a), AddResult::Added);
  EXPECT_EQ(ReadAll(dir_ / ".hidden"), "keep me\nlast\na\n");
  EXPECT_EQ(ModeOf(dir_ / ".hidden"), 0640u);

  // A read-only list is the user's to keep; locking goes ahead without it.
  ::chmod((dir_ / ".hidden").c_str(), 0444);
  EXPECT_EQ(AddToVault(ctx_, b), AddResult::Added);
  EXPECT_EQ(ReadAll(b), Shifted("2", 0x5A));
  EXPECT_EQ(ReadAll(dir_ / ".hidden"), "keep me\nlast\na\n");
  EXPECT_EQ(RemoveFromVault(ctx_, b), RemoveResult::Removed);
  ::chmod((dir_ / ".hidden").c_str(), 0640);

  ASSERT_EQ(RemoveFromVault(ctx_, a), RemoveResult::Removed);
  EXPECT_EQ(ReadAll(dir_ / ".hidden"), "keep me\nlast\n");
  EXPECT_TRUE(WorkFilesIn(dir_.path()).empty());
}

// The ".hidden" lines a user wrote are theirs: a file listed there before
// it was locked keeps its line after it comes out; a list that only the vault
// made goes with its last line.
struct HiddenCase {
  const char* label;
  std::optional<std::string> before;  // the list before locking, if any
  std::string locked;                 // while locked
  std::optional<std::string> after;   // after unlocking, if any
};

void PrintTo(const HiddenCase& c, std::ostream* os) { *os << c.label; }

class HiddenLineTest : public LockingTest, public ::testing::WithParamInterface<HiddenCase> {};

TEST_P(HiddenLineTest, TheUsersLinesStay) {
  if (ctx_.env->HiddenListName().empty()) GTEST_SKIP() << "hidden is a real attribute here";
  const HiddenCase& c = GetParam();
  const std::string list = dir_ / ".hidden";
  if (c.before) MakeFile(".hidden", *c.before);
  const std::string f = MakeFile("f", "data");
  ASSERT_EQ(AddToVault(ctx_, f), AddResult::Added);
  EXPECT_EQ(ReadAll(list), c.locked);
  ASSERT_EQ(RemoveFromVault(ctx_, f), RemoveResult::Removed);
  EXPECT_EQ(ReadAll(f), "data");
  EXPECT_EQ(fs::exists(list), c.after.has_value());
  if (c.after) {
    EXPECT_EQ(ReadAll(list), *c.after);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, HiddenLineTest,
    ::testing::Values(HiddenCase{"MadeByTheVault", std::nullopt, "f\n", std::nullopt},
                      HiddenCase{"TheUsersOwnLine", "f\n", "f\n", "f\n"},
                      HiddenCase{"TheUsersLineAmongOthers", "a\nf\nb", "a\nf\nb", "a\nf\nb"},
                      HiddenCase{"OtherLinesOnly", "a\n", "a\nf\n", "a\n"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(LockingTest, LockedHiddenListIsNeverRewritten) {
  const std::string list = MakeFile(".hidden", "x\n");
  const std::string f = MakeFile("f", "data");
  ASSERT_EQ(AddToVault(ctx_, list), AddResult::Added);
  const std::string lockedList = ReadAll(list);
  EXPECT_EQ(lockedList, Shifted("x\n", 0x5A));

  ASSERT_EQ(AddToVault(ctx_, f), AddResult::Added);
  EXPECT_EQ(ReadAll(list), lockedList);
  ASSERT_EQ(RemoveFromVault(ctx_, f), RemoveResult::Removed);
  EXPECT_EQ(ReadAll(list), lockedList);

  ASSERT_EQ(RemoveFromVault(ctx_, list), RemoveResult::Removed);
  EXPECT_EQ(ReadAll(list), "x\n");
}

TEST_F(LockingTest, NameHoldingLfIsLockedWithoutHiddenLine) {
#ifdef _WIN32
  GTEST_SKIP() << "no Windows file name holds LF";
#endif
  const std::string path = MakeFile("two\nlines", "abc");
  ASSERT_EQ(AddToVault(ctx_, path), AddResult::Added);
  EXPECT_FALSE(fs::exists(dir_ / ".hidden"));
  EXPECT_EQ(Index(), std::vector<std::string>{path});
  ASSERT_EQ(RemoveFromVault(ctx_, path), RemoveResult::Removed);
  EXPECT_EQ(ReadAll(path), "abc");
}

TEST_F(LockingTest, ProgressRunsFromZeroToTotal) {
  const std::string plain = Pattern((5u << 19) + 7);  // two and a half blocks
  const std::string path = MakeFile("f", plain);
  std::vector<std::pair<uint64_t, uint64_t>> seen;
  auto record = [&](uint64_t done, uint64_t total) {
    seen.emplace_back(done, total);
    return true;
  };
  ASSERT_EQ(AddToVault(ctx_, path, record), AddResult::Added);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), std::make_pair(uint64_t{0}, uint64_t{plain.size()}));
  EXPECT_EQ(seen.back(), std::make_pair(uint64_t{plain.size()}, uint64_t{plain.size()}));
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i].first, seen[i - 1].first);
  seen.clear();
  ASSERT_EQ(RemoveFromVault(ctx_, path, record), RemoveResult::Removed);
  EXPECT_EQ(seen.back().first, plain.size());
  EXPECT_TRUE(ReadAll(path) == plain);
}

TEST_F(LockingTest, CancelLeavesEverythingAsItWas) {
  const std::string plain = Pattern((5u << 19) + 7);
  const std::string path = MakeFile("f", plain);
  WriteAll(ctx_.paths.vaultIndex, "other\r\n");
  for (int stopAt : {1, 2, 3}) {
    SCOPED_TRACE(stopAt);
    int calls = 0;
    auto cancel = [&](uint64_t, uint64_t) { return ++calls < stopAt; };
    auto before = SnapshotTree(dir_.path());
    EXPECT_THROW(AddToVault(ctx_, path, cancel), Cancelled);
    EXPECT_EQ(SnapshotTree(dir_.path()), before);

    ASSERT_EQ(AddToVault(ctx_, path), AddResult::Added);
    before = SnapshotTree(dir_.path());
    calls = 0;
    EXPECT_THROW(RemoveFromVault(ctx_, path, cancel), Cancelled);
    EXPECT_EQ(SnapshotTree(dir_.path()), before);
    ASSERT_EQ(RemoveFromVault(ctx_, path), RemoveResult::Removed);
  }
  EXPECT_TRUE(ReadAll(path) == plain);
}

TEST_F(LockingTest, AddingTwiceKeepsOneLineAndOneScramble) {
  const std::string path = MakeFile("f", "abc");
  ASSERT_EQ(AddToVault(ctx_, path), AddResult::Added);
  EXPECT_THROW(AddToVault(ctx_, path), IoError);
  EXPECT_EQ(Index(), std::vector<std::string>{path});
  EXPECT_EQ(ReadAll(path), Shifted("abc", 0x5A));
}

// A volume that cannot hold the vault's mark.
class NoMarkEnv : public EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  bool IsMarked(ReadableFile&) override { throw NotSupported(); }
  void SetLocked(ReadableFile&, WritableFile&, const LockNotes&) override { throw NotSupported(); }

 private:
  static IoError NotSupported() { return IoError::Other(ErrorKind::kNotSupported, 95, "f"); }
};

TEST_F(LockingTest, VolumeWithoutMarkIsRefusedForAdding) {
  NoMarkEnv env(testing::TestEnv());
  StoreContext ctx = ctx_;
  ctx.env = &env;
  const std::string path = MakeFile("f", "abc");
  const auto before = SnapshotTree(dir_.path());
  EXPECT_EQ(Outcome([&]() -> std::string {
              AddToVault(ctx, path);
              return "Added";
            }),
            "Refusal: Files on this drive cannot be put into the Vault: it cannot hold the "
            "Vault's mark");
  EXPECT_EQ(SnapshotTree(dir_.path()), before);
  // Nothing there can be locked, so a plain file is never unscrambled.
  EXPECT_THROW(RemoveFromVault(ctx, path), Refusal);
  EXPECT_EQ(ReadAll(path), "abc");
}

}  // namespace
}  // namespace tresoria

namespace tresoria {
namespace {

// Names keep meaning one file whatever the working folder becomes: the index
// holds them absolute, an older relative line still comes out, and a listed
// name whose file is gone can be taken out of the list.
class NamesTest : public LockingTest {
 protected:
  NamesTest() : before_(fs::current_path()) {
    fs::create_directory(dir_ / "work");
    fs::current_path(dir_ / "work");
  }
  ~NamesTest() override { fs::current_path(before_); }
  fs::path before_;
};

TEST_F(NamesTest, RelativeNameIsListedAbsoluteAndMeansOneFileAfterAMove) {
  const std::string path = MakeFile("work/f.txt", "plain");
  ASSERT_EQ(AddToVault(ctx_, "f.txt"), AddResult::Added);
  EXPECT_EQ(Index(), std::vector<std::string>{Listed(path)});
  // Browse moved the working folder; the same relative name is another file.
  fs::current_path(dir_.path());
  MakeFile("f.txt", "another file");
  EXPECT_EQ(AddToVault(ctx_, "f.txt"), AddResult::Added);
  EXPECT_EQ(Index(), (std::vector<std::string>{Listed(path), Listed(dir_ / "f.txt")}));
  EXPECT_EQ(RemoveFromVault(ctx_, Listed(path)), RemoveResult::Removed);
  EXPECT_EQ(RemoveFromVault(ctx_, "f.txt"), RemoveResult::Removed);
  EXPECT_EQ(ReadAll(path), "plain");
  EXPECT_EQ(ReadAll(dir_ / "f.txt"), "another file");
  EXPECT_TRUE(Index().empty());
}

TEST_F(NamesTest, RelativeLineOfAnOlderIndexStillComesOut) {
  const std::string path = MakeFile("work/f.txt", "plain");
  ASSERT_EQ(AddToVault(ctx_, path), AddResult::Added);
  WriteAll(ctx_.paths.vaultIndex, "f.txt\r\nother\r\n");  // as an older copy wrote it
  EXPECT_EQ(RemoveFromVault(ctx_, "f.txt"), RemoveResult::Removed);
  EXPECT_EQ(ReadAll(path), "plain");
  EXPECT_EQ(Index(), std::vector<std::string>{"other"});
}

TEST_F(NamesTest, ListedNameWhoseFileIsGoneIsTakenOutAndStillNotFound) {
  const std::string path = MakeFile("work/f.txt", "plain");
  ASSERT_EQ(AddToVault(ctx_, path), AddResult::Added);
  AppendToIndex(ctx_, "gone.txt");  // an older relative line
  // Windows deletes no read-only file.
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  fs::remove(path);
  EXPECT_EQ(RemoveFromVault(ctx_, path), RemoveResult::NotFound);
  EXPECT_EQ(Index(), std::vector<std::string>{"gone.txt"});
  EXPECT_EQ(RemoveFromVault(ctx_, "gone.txt"), RemoveResult::NotFound);
  EXPECT_TRUE(Index().empty());
  // A name never listed is NotFound as before, with the index left alone.
  EXPECT_EQ(RemoveFromVault(ctx_, "never.txt"), RemoveResult::NotFound);
}

// Every start sweeps working files out of the store folder, so a file there
// would lose its working file to the next start: it cannot be added at all.
TEST_F(LockingTest, FileInTheStoreFolderIsRefused) {
  const std::string path = ctx_.paths.dir + "/notes.txt";
  WriteAll(path, "mine");
  const auto tree = SnapshotTree(dir_.path());
  EXPECT_EQ(Outcome([&] { return std::to_string(static_cast<int>(AddToVault(ctx_, path))); }),
            "Refusal: The files in the Vault's own folder cannot be put into the Vault");
  EXPECT_EQ(SnapshotTree(dir_.path()), tree);
}

}  // namespace
}  // namespace tresoria

namespace tresoria {
namespace {

// A file that cannot be found is not always gone: only when its own folder is
// there and holds nothing by its name may its line go. While it is away, a
// Remove answers NotFound and keeps it listed, and once it is back it comes
// out whole.
struct AwayCase {
  const char* label;
  // Takes the file's folder "work/stick/sub" out of reach, and puts it back
  // (the working folder "work" stays: Windows renames no working folder).
  void (*away)(const TempDir& dir);
  void (*back)(const TempDir& dir);
};

void PrintTo(const AwayCase& c, std::ostream* os) { *os << c.label; }

class AwayTest : public NamesTest, public ::testing::WithParamInterface<AwayCase> {};

TEST_P(AwayTest, RemoveWhileAwayKeepsTheLineAndTheFileComesOutWhenBack) {
  fs::create_directories(dir_ / "work/stick/sub");
  const std::string path = MakeFile("work/stick/sub/f.txt", "the user's own words");
  ASSERT_EQ(AddToVault(ctx_, path), AddResult::Added);
  const std::vector<std::string> listed = Index();

  GetParam().away(dir_);
  bool dropped = true;
  EXPECT_EQ(RemoveFromVault(ctx_, path, {}, &dropped), RemoveResult::NotFound);
  EXPECT_FALSE(dropped);
  EXPECT_EQ(Index(), listed);

  GetParam().back(dir_);
  EXPECT_EQ(ReadAll(path), Shifted("the user's own words", ScrambleConstant)) << "still locked";
  EXPECT_EQ(RemoveFromVault(ctx_, path, {}, &dropped), RemoveResult::Removed);
  EXPECT_TRUE(dropped);
  EXPECT_EQ(ReadAll(path), "the user's own words");
  EXPECT_TRUE(Index().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, AwayTest,
    ::testing::Values(
        AwayCase{"FolderRenamed",
                 [](const TempDir& d) { fs::rename(d / "work/stick/sub", d / "work/elsewhere"); },
                 [](const TempDir& d) { fs::rename(d / "work/elsewhere", d / "work/stick/sub"); }},
        // A stick unplugged takes the folders on the way with it.
        AwayCase{"ParentFolderGone",
                 [](const TempDir& d) { fs::rename(d / "work/stick", d / "unplugged"); },
                 [](const TempDir& d) { fs::rename(d / "unplugged", d / "work/stick"); }}
#ifndef _WIN32
        ,
        // The folder's name now leads round a loop of links: unreachable.
        AwayCase{"FolderBehindALinkLoop",
                 [](const TempDir& d) {
                   fs::rename(d / "work/stick/sub", d / "kept");
                   fs::create_symlink(d / "work/loop", d / "work/stick/sub");
                   fs::create_symlink(d / "work/stick/sub", d / "work/loop");
                 },
                 [](const TempDir& d) {
                   fs::remove(d / "work/stick/sub");
                   fs::remove(d / "work/loop");
                   fs::rename(d / "kept", d / "work/stick/sub");
                 }}
#endif
        ),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(NamesTest, AMissingIndexListsNothingAndBreaksNoRemove) {
  const std::string locked = MakeFile("work/locked.txt", "locked words");
  ASSERT_EQ(AddToVault(ctx_, locked), AddResult::Added);
  const std::string plain = MakeFile("work/plain.txt", "plain words");
  fs::remove(ctx_.paths.vaultIndex);

  bool dropped = true;
  EXPECT_EQ(RemoveFromVault(ctx_, "missing.txt", {}, &dropped), RemoveResult::NotFound);
  EXPECT_FALSE(dropped);
  EXPECT_EQ(Outcome([&] { return std::to_string(static_cast<int>(RemoveFromVault(ctx_, plain))); }),
            "Refusal: File is not in the Vault!");
  EXPECT_EQ(ReadAll(plain), "plain words");
  // The mark alone says it is locked: it comes out, and no index is made.
  EXPECT_EQ(RemoveFromVault(ctx_, locked), RemoveResult::Removed);
  EXPECT_EQ(ReadAll(locked), "locked words");
  EXPECT_FALSE(fs::exists(ctx_.paths.vaultIndex));
}

// Spellings of one name that differ only in "." and ".." segments and
// doubled separators are one line and one file.
struct SpellingCase {
  const char* added;
  const char* removed;
};

void PrintTo(const SpellingCase& c, std::ostream* os) {
  *os << '"' << c.added << "\" then \"" << c.removed << '"';
}

class SpellingTest : public NamesTest, public ::testing::WithParamInterface<SpellingCase> {};

TEST_P(SpellingTest, OneFileOneLine) {
  fs::create_directory(dir_ / "work/sub");
  const std::string path = MakeFile("work/a.txt", "plain");
  ASSERT_EQ(AddToVault(ctx_, GetParam().added), AddResult::Added);
  EXPECT_EQ(Index(), std::vector<std::string>{Listed(path)});
  // Listed once, the file is locked already whichever way it is spelt.
  EXPECT_THROW(AddToVault(ctx_, "a.txt"), IoError);
  EXPECT_EQ(Index(), std::vector<std::string>{Listed(path)});
  EXPECT_EQ(RemoveFromVault(ctx_, GetParam().removed), RemoveResult::Removed);
  EXPECT_TRUE(Index().empty());
  EXPECT_EQ(ReadAll(path), "plain");
}

INSTANTIATE_TEST_SUITE_P(Spellings, SpellingTest,
                         ::testing::Values(SpellingCase{"./a.txt", "sub/../a.txt"},
                                           SpellingCase{"sub/../a.txt", "a.txt"},
                                           SpellingCase{"a.txt", ".//sub/./../a.txt"},
                                           SpellingCase{"../work/a.txt", "./a.txt"}));

TEST_F(NamesTest, LinesSpeltOtherwiseByAnOlderCopyComeOutToo) {
  const std::string path = MakeFile("work/a.txt", "plain");
  ASSERT_EQ(AddToVault(ctx_, path), AddResult::Added);
  const std::string dotted = Listed(dir_ / "work/./a.txt");
  WriteAll(ctx_.paths.vaultIndex, dotted + "\r\nother\r\n" + dotted + "\r\n");
  bool dropped = false;
  EXPECT_EQ(RemoveFromVault(ctx_, "a.txt", {}, &dropped), RemoveResult::Removed);
  EXPECT_TRUE(dropped);
  EXPECT_EQ(ReadAll(path), "plain");
  EXPECT_EQ(Index(), std::vector<std::string>{"other"});
}

#ifndef _WIN32
// The kernel's ".." after a link leads to the parent of the link's target,
// and so does ours: the name stays the file the user meant.
TEST_F(NamesTest, DotDotAfterALinkIsTheTargetsParent) {
  fs::create_directories(dir_ / "far/inner");
  const std::string far = MakeFile("far/a.txt", "far away");
  const std::string near = MakeFile("work/a.txt", "near");
  fs::create_symlink(dir_ / "far/inner", dir_ / "work/link");
  ASSERT_EQ(AddToVault(ctx_, "link/../a.txt"), AddResult::Added);
  EXPECT_EQ(Index(), std::vector<std::string>{far});
  EXPECT_EQ(ReadAll(near), "near");
  EXPECT_EQ(RemoveFromVault(ctx_, dir_ / "far/inner/../a.txt"), RemoveResult::Removed);
  EXPECT_EQ(ReadAll(far), "far away");
}
#endif

}  // namespace
}  // namespace tresoria
