// Other programs at work on the file while it is locked or unlocked: one that
// holds it open for writing, one that writes to it or saves a new version
// over it mid-copy, a parent folder swapped for a link. Each is refused (or
// kept out) with nothing lost.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "store/base/io_error.h"
#include "store/hold/beside_replace.h"
#include "store/index/vault_index.h"
#include "store/platform/env_wrapper.h"
#include "store/platform/posix/posix_env.h"
#include "store/vault/locking.h"
#include "support/file_state.h"
#include "support/store_fixture.h"
#include "support/store_probe.h"
#include "support/temp_dir.h"

namespace tresoria {
namespace {

namespace fs = std::filesystem;
using testing::Pattern;
using testing::ReadAll;
using testing::Shifted;
using testing::SnapshotTree;
using testing::WorkFilesIn;
using testing::WriteAll;
using testing::Xattr;

class UnderOurFeetTest : public testing::StoreTest {
 protected:
  UnderOurFeetTest() {
    EnsureIndex(ctx_);
    fs::create_directory(dir_ / "docs");
    WriteAll(file_, plain_);
    fs::permissions(file_, fs::perms(0644));
  }
  std::vector<std::string> Index() { return testing::IndexLines(ctx_); }

  // Runs the operation with `meddle` called once, from the copy's first
  // progress report: after every check, before the swap.
  void RunMeddled(bool add, const std::function<void()>& meddle) {
    bool done = false;
    const ProgressFn progress = [&](uint64_t, uint64_t) {
      if (!done) meddle();
      done = true;
      return true;
    };
    if (add) {
      AddToVault(ctx_, file_, progress);
    } else {
      RemoveFromVault(ctx_, file_, progress);
    }
  }

  const std::string file_ = dir_ / "docs/f.bin";
  const std::string plain_ = Pattern(5000);
};

void ExpectBusy(const std::function<void()>& op) {
  try {
    op();
    ADD_FAILURE() << "not refused";
  } catch (const IoError& e) {
    EXPECT_TRUE(e.IsBusy()) << e.what();
    EXPECT_EQ(e.number(), 32);
    EXPECT_STREQ(e.what(), "I/O error 32");
  }
}

// Another process, as an editor is: it opens the file for writing (which
// waits while a lease is held on it) and writes `text` at its start or at its
// end. Waited for by WaitForWriter.
pid_t g_writer = -1;

void WriteFromAnotherProcess(const std::string& path, const char* text, bool append) {
  // A locked file takes a writer only once its write bit is back, which is
  // a change of its own; root needs none, and only the writer is seen.
  if (::geteuid() != 0 &&
      (fs::status(path).permissions() & fs::perms::owner_write) == fs::perms::none) {
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  }
  g_writer = ::fork();
  if (g_writer == 0) {
    // Our descriptors, the copy's among them, would keep its lease alive.
    ::close_range(3, ~0U, 0);
    const int fd = ::open(path.c_str(), O_WRONLY | (append ? O_APPEND : 0));
    // It writes a while after it opened, as an editor does: by then a copy
    // let through would have been swapped over the file it writes to.
    ::usleep(300 * 1000);
    const size_t n = std::strlen(text);
    ::_exit(fd >= 0 && ::write(fd, text, n) == static_cast<ssize_t>(n) ? 0 : 1);
  }
  // Long enough for its open to begin.
  ::usleep(200 * 1000);
}

void WaitForWriter() {
  if (g_writer <= 0) return;
  int status = 0;
  ASSERT_EQ(::waitpid(g_writer, &status, 0), g_writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer failed";
  g_writer = -1;
}

// Whether the file starts out locked, and what the other program does.
struct MeddleCase {
  const char* label;
  bool add;
  std::function<void(const std::string& path)> meddle;
  // What the file holds afterwards, from its bytes before, and whether it
  // bears the mark.
  std::function<std::string(const std::string& before)> after;
  bool markedAfter;
};

void PrintTo(const MeddleCase& c, std::ostream* os) { *os << c.label; }

class MeddleTest : public UnderOurFeetTest, public ::testing::WithParamInterface<MeddleCase> {};

// The other program's version stands afterwards, whole and unmarked for an
// add, and the index says what it said before.
TEST_P(MeddleTest, RefusedWithTheOtherProgramsVersionKept) {
  const MeddleCase& c = GetParam();
  if (!c.add) {
    ASSERT_EQ(AddToVault(ctx_, file_), AddResult::Added);
  }
  const std::string start = ReadAll(file_);
  const auto indexBefore = Index();
  ExpectBusy([&] { RunMeddled(c.add, [&] { c.meddle(file_); }); });
  WaitForWriter();
  EXPECT_EQ(ReadAll(file_), c.after(start));
  EXPECT_EQ(Xattr(file_, "user.tresoria.locked").has_value(), c.markedAfter);
  EXPECT_EQ(Index(), indexBefore);
  EXPECT_TRUE(WorkFilesIn(dir_ / "docs").empty());
}

void SaveNewVersion(const std::string& path) {
  // As an editor saves: a new file renamed over the old name.
  WriteAll(path + ".new", "the editor's new version");
  fs::rename(path + ".new", path);
}

void WriteInPlace(const std::string& path) { WriteFromAnotherProcess(path, "XY", false); }
void AppendInPlace(const std::string& path) { WriteFromAnotherProcess(path, "more", true); }

INSTANTIATE_TEST_SUITE_P(
    Cases, MeddleTest,
    ::testing::Values(
        MeddleCase{"NewVersionSavedWhileLocking", true, SaveNewVersion,
                   [](const std::string&) { return std::string("the editor's new version"); },
                   false},
        MeddleCase{"NewVersionSavedWhileUnlocking", false, SaveNewVersion,
                   [](const std::string&) { return std::string("the editor's new version"); },
                   false},
        MeddleCase{"WrittenInPlaceWhileLocking", true, WriteInPlace,
                   [](const std::string& s) { return "XY" + s.substr(2); }, false},
        MeddleCase{"GrownWhileUnlocking", false, AppendInPlace,
                   [](const std::string& s) { return s + "more"; }, true}),
    [](const auto& info) { return std::string(info.param.label); });

// A program holding the file open for writing could write after the copy was
// read; locking or unlocking it is refused before anything changes.
TEST_F(UnderOurFeetTest, FileOpenForWritingElsewhereIsRefused) {
  for (const bool add : {true, false}) {
    SCOPED_TRACE(add ? "add" : "remove");
    const auto treeBefore = SnapshotTree(dir_.path());
    // Only root may open the locked (read-only) file for writing: anyone
    // else gives the write bit back for the open and takes it away again.
    const auto mode = fs::status(file_).permissions();
    fs::permissions(file_, mode | fs::perms::owner_write);
    const int writer = ::open(file_.c_str(), O_WRONLY);
    fs::permissions(file_, mode);
    ASSERT_GE(writer, 0);
    ExpectBusy([&] { add ? (void)AddToVault(ctx_, file_) : (void)RemoveFromVault(ctx_, file_); });
    ::close(writer);
    EXPECT_EQ(SnapshotTree(dir_.path()), treeBefore);
    // Once the other program lets go, it goes through.
    if (add) {
      ASSERT_EQ(AddToVault(ctx_, file_), AddResult::Added);
    } else {
      ASSERT_EQ(RemoveFromVault(ctx_, file_), RemoveResult::Removed);
    }
  }
  EXPECT_EQ(ReadAll(file_), plain_);
}

// The folder is held open from before the checks: a parent swapped for a link
// afterwards cannot take any write to where the link points.
TEST_F(UnderOurFeetTest, ParentSwappedForLinkCannotRedirectTheWrite) {
  fs::create_directory(dir_ / "elsewhere");
  WriteAll(dir_ / "elsewhere/f.bin", "not yours");
  const auto elsewhere = SnapshotTree(dir_ / "elsewhere");
  RunMeddled(true, [&] {
    fs::rename(dir_ / "docs", dir_ / "docs.moved");
    fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "docs");
  });
  EXPECT_EQ(SnapshotTree(dir_ / "elsewhere"), elsewhere);
  // The write went into the folder the user named, wherever it now stands.
  EXPECT_EQ(ReadAll(dir_ / "docs.moved/f.bin"), Shifted(plain_, ScrambleConstant));
  EXPECT_TRUE(WorkFilesIn(dir_ / "docs.moved").empty());
}

// Swapped before the folder is opened: the folder no longer holds the file
// that was checked, and nothing is written anywhere.
TEST_F(UnderOurFeetTest, FileNotInTheOpenedFolderIsRefusedBeforeAnyWrite) {
  auto folder = Env::Default()->OpenFolder(dir_ / "docs");
  auto source = Env::Default()->OpenForReading(file_);
  SaveNewVersion(file_);
  const auto tree = SnapshotTree(dir_.path());
  ReplaceSteps steps;
  steps.produce = [](ReadableFile*, WritableFile& out) { out.Append("x", 1); };
  ExpectBusy([&] { ReplaceBeside(StoreGuard(ctx_), *folder, file_, std::move(source), steps); });
  EXPECT_EQ(SnapshotTree(dir_.path()), tree);
}

// The swap itself: a name that is no longer the file that was read is
// swapped back, and both files keep their bytes.
TEST_F(UnderOurFeetTest, SwapChecksWhatItSwappedOut) {
  Env* env = Env::Default();
  auto folder = env->OpenFolder(dir_ / "docs");
  WriteAll(dir_ / "docs/work", "new");
  auto read = env->OpenForReading(file_);
  SaveNewVersion(file_);
  ExpectBusy([&] { env->ReplaceIn(*folder, "work", "f.bin", read.get()); });
  EXPECT_EQ(ReadAll(file_), "the editor's new version");
  EXPECT_EQ(ReadAll(dir_ / "docs/work"), "new");

  read = env->OpenForReading(file_);
  // What was swapped out may be left under the working name, for us to remove.
  if (!env->ReplaceIn(*folder, "work", "f.bin", read.get())) {
    EXPECT_EQ(ReadAll(dir_ / "docs/work"), "the editor's new version");
    env->RemoveIn(*folder, "work");
  }
  EXPECT_EQ(ReadAll(file_), "new");
  EXPECT_FALSE(fs::exists(dir_ / "docs/work"));
}

// Runs `meddle` after the copy's last look at the file and its sync, just
// before the swap: where a large file's sync leaves the longest wait.
class MeddleBeforeSwap : public EnvWrapper {
 public:
  MeddleBeforeSwap(Env* target, std::function<void()> meddle)
      : EnvWrapper(target), meddle_(std::move(meddle)) {}
  bool ReplaceIn(Folder& folder, const std::string& work, const std::string& to,
                 ReadableFile* expected) override {
    // The user's file only, not the store's record or index.
    if (to == "f.bin" && meddle_) {
      meddle_();
      meddle_ = nullptr;
    }
    return target()->ReplaceIn(folder, work, to, expected);
  }

 private:
  std::function<void()> meddle_;
};

// Another program's change that lands late: after the copy's checks, before
// the swap. The name and what the file holds after it, from its bytes before.
struct LateCase {
  const char* label;
  bool add;
  std::function<void(const std::string& path)> meddle;
  std::function<std::string(const std::string& before)> after;
  bool savedOver = false;  // a new file stands under the name, unmarked
};

struct LateParam {
  LateCase c;
  bool exchange;  // false: as on a file system without RENAME_EXCHANGE
};

void PrintTo(const LateParam& p, std::ostream* os) {
  *os << p.c.label << (p.exchange ? "" : "WithoutExchange");
}

class LateChangeTest : public UnderOurFeetTest, public ::testing::WithParamInterface<LateParam> {};

TEST_P(LateChangeTest, IsRefusedWithTheChangeKept) {
  const LateCase& c = GetParam().c;
  PosixEnv posix(022);
  if (!GetParam().exchange) posix.SwapWithoutExchange();
  if (!c.add) {
    ctx_.env = &posix;
    ASSERT_EQ(AddToVault(ctx_, file_), AddResult::Added);
  }
  const std::string start = ReadAll(file_);
  const bool marked = Xattr(file_, "user.tresoria.locked").has_value();
  const auto indexBefore = Index();
  MeddleBeforeSwap env(&posix, [&] { c.meddle(file_); });
  ctx_.env = &env;
  ExpectBusy([&] { c.add ? (void)AddToVault(ctx_, file_) : (void)RemoveFromVault(ctx_, file_); });
  WaitForWriter();
  EXPECT_EQ(ReadAll(file_), c.after(start));
  EXPECT_EQ(Xattr(file_, "user.tresoria.locked").has_value(), marked && !c.savedOver);
  EXPECT_EQ(Index(), indexBefore);
  EXPECT_TRUE(WorkFilesIn(dir_ / "docs").empty());
}

std::vector<LateParam> LateCases() {
  const auto same = [](const std::string& s) { return s; };
  const auto appended = [](const std::string& s) { return s + "more"; };
  const auto editor = [](const std::string&) { return std::string("the editor's new version"); };
  const auto chmod = [](const std::string& p) {
    fs::permissions(p, fs::perms::group_write, fs::perm_options::add);
  };
  const auto tag = [](const std::string& p) {
    const auto mode = fs::status(p).permissions();
    fs::permissions(p, fs::perms::owner_write, fs::perm_options::add);
    ::setxattr(p.c_str(), "user.xdg.tags", "late", 4, 0);
    fs::permissions(p, mode);
  };
  const auto link = [](const std::string& p) { fs::create_hard_link(p, p + ".link"); };
  const auto append = [](const std::string& p) { AppendInPlace(p); };
  const std::vector<LateCase> cases = {
      {"AppendedWhileLocking", true, append, appended},
      {"AppendedWhileUnlocking", false, append, appended},
      {"ModeChangedWhileLocking", true, chmod, same},
      {"TaggedWhileUnlocking", false, tag, same},
      {"LinkedWhileLocking", true, link, same},
      {"NewVersionSavedWhileLocking", true, SaveNewVersion, editor, true},
      {"NewVersionSavedWhileUnlocking", false, SaveNewVersion, editor, true},
  };
  std::vector<LateParam> out;
  for (const bool exchange : {true, false}) {
    for (const auto& c : cases) out.push_back({c, exchange});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Cases, LateChangeTest, ::testing::ValuesIn(LateCases()),
                         [](const auto& info) {
                           return std::string(info.param.c.label) +
                                  (info.param.exchange ? "" : "WithoutExchange");
                         });

// Another program saves its version over the file after the swap's first
// look at it and before the exchange: only the swap's look at what it
// swapped out can see that, and the swap is undone with the new version kept.
struct ExchangeCase {
  bool add;
  bool exchange;  // false: as on a file system without RENAME_EXCHANGE
};

void PrintTo(const ExchangeCase& c, std::ostream* os) {
  *os << (c.add ? "locking" : "unlocking") << (c.exchange ? "" : " without an exchange");
}

class ChangeAtTheExchangeTest : public UnderOurFeetTest,
                                public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(ChangeAtTheExchangeTest, IsRefusedWithTheNewVersionKept) {
  const ExchangeCase& c = GetParam();
  PosixEnv posix(022);
  if (!c.exchange) posix.SwapWithoutExchange();
  ctx_.env = &posix;
  if (!c.add) {
    ASSERT_EQ(AddToVault(ctx_, file_), AddResult::Added);
  }
  const auto indexBefore = Index();
  bool meddled = false;
  posix.MeddleBeforeExchange("f.bin", [&] {
    SaveNewVersion(file_);
    meddled = true;
  });
  ExpectBusy([&] { c.add ? (void)AddToVault(ctx_, file_) : (void)RemoveFromVault(ctx_, file_); });
  EXPECT_TRUE(meddled);
  EXPECT_EQ(ReadAll(file_), "the editor's new version");
  EXPECT_FALSE(Xattr(file_, "user.tresoria.locked").has_value());
  EXPECT_EQ(Index(), indexBefore);
  EXPECT_TRUE(WorkFilesIn(dir_ / "docs").empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangeAtTheExchangeTest,
                         ::testing::Values(ExchangeCase{true, true}, ExchangeCase{false, true},
                                           ExchangeCase{true, false}, ExchangeCase{false, false}),
                         [](const auto& info) {
                           return std::string(info.param.add ? "Locking" : "Unlocking") +
                                  (info.param.exchange ? "" : "WithoutExchange");
                         });

// An editor that opens the file for writing while it is copied waits for
// the copy to let go, and then writes to the file that stands: the copy is
// refused, not swapped over the editor's writes.
TEST_F(UnderOurFeetTest, EditorOpeningMidCopyWritesToTheFileThatStays) {
  ExpectBusy([&] { RunMeddled(true, [&] { AppendInPlace(file_); }); });
  WaitForWriter();
  EXPECT_EQ(ReadAll(file_), plain_ + "more");
  EXPECT_FALSE(Xattr(file_, "user.tresoria.locked").has_value());
  EXPECT_TRUE(WorkFilesIn(dir_ / "docs").empty());
}

}  // namespace
}  // namespace tresoria
