// Taking a sealed file out writes its plain bytes into a working file beside
// it. A process killed at any moment of that must leave those bytes under no
// name but the file's own (once the swap has put them there): where the file
// system makes unnamed files the copy takes a name only for the swap;
// elsewhere it is named, on the in-flight record, and the next start sweeps
// it. Each case kills a real process (a child) at random moments.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "store/base/io_error.h"
#include "store/base/paths.h"
#include "store/files/attributes.h"
#include "store/hold/sweep.h"
#include "store/index/vault_index.h"
#include "store/platform/env_wrapper.h"
#include "store/vault/access_code.h"
#include "store/vault/locking.h"
#include "store/vault/seal_session.h"
#include "store/vault/sealing.h"
#include "support/file_state.h"
#include "support/scratch_mount.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace tresoria {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::ScratchMount;
using testing::TempDir;

constexpr char kCode[] = "12345678";
constexpr int kRounds = 30;

// A platform whose file systems make no unnamed files: every working file is
// named from the start, as on vfat or a share.
class NoUnnamedEnv : public EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  std::unique_ptr<WritableFile> CreateUnnamedIn(Folder&, NewFileAccess, FileId*) override {
    return nullptr;
  }
};

struct FileSystemCase {
  const char* label;
  // Mounts the file system in `dir`; nothing for the test's own folder.
  std::unique_ptr<ScratchMount> (*mount)(const TempDir& dir);
};

void PrintTo(const FileSystemCase& c, std::ostream* os) { *os << c.label; }

std::unique_ptr<ScratchMount> Loop(const TempDir& d, const char* type, const std::string& mkfs,
                                   const std::string& size) {
  return std::make_unique<ScratchMount>(
      ScratchMount::Loop(d / type, d / (std::string(type) + ".img"), type, mkfs, size));
}

// Bytes no two blocks of which are alike, so that a prefix of a copy tells.
std::string PlainBytes(size_t size) {
  std::mt19937_64 random(7);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(random() % 255 + 1);
  return s;
}

class SealedTakeOutKillTest : public ::testing::TestWithParam<FileSystemCase> {
 protected:
  // Mounts the case's file system and seals a file there; false (with
  // why_) where that cannot be done here.
  bool SetUpScene() {
    mount_ = GetParam().mount(dir_);
    if (mount_ && !mount_->mounted()) {
      why_ = mount_->why();
      return false;
    }
    where_ = mount_ ? mount_->dir() : dir_ / "files";
    fs::create_directories(where_);
    file_ = where_ + "/secret.bin";
    testing::WriteAll(file_, "probe");
    if (::setxattr(file_.c_str(), "user.probe", "1", 1, 0) != 0) {
      why_ = "this kernel's file system holds no user extended attributes";
      return false;
    }
    testing::WriteAll(file_, plain_);
    ctx_.seal = &session_;
    PrepareStoreDir(ctx_);
    EnsureIndex(ctx_);
    EXPECT_EQ(SetCode(ctx_, Secret(kCode), Secret(kCode)), SetCodeResult::Updated);
    TurnSealingOn(ctx_, session_);
    EXPECT_EQ(AddToVault(ctx_, file_), AddResult::Added);
    return !::testing::Test::HasFailure();
  }

  // Whether the folder's file system makes unnamed files, and one made
  // there stands under no name until it is given one, holding its bytes.
  bool MakesUnnamedFiles() {
    Env* env = ctx_.env;
    auto folder = env->OpenFolder(where_);
    FileId id;
    auto file = env->CreateUnnamedIn(*folder, NewFileAccess::kOwnerOnly, &id);
    if (!file) return false;
    const auto names = env->ListIn(*folder);
    file->Append("bytes", 5);
    EXPECT_EQ(env->ListIn(*folder), names);
    std::string name;
    env->NameUniqueIn(*folder, *file, ".tresoria-probe-", ".tmp", &name);
    file->Close();
    FileInfo info;
    EXPECT_TRUE(env->StatIn(*folder, name, &info));
    EXPECT_EQ(info.id, id);
    EXPECT_EQ(ReadAll(where_ + "/" + name), "bytes");
    env->RemoveIn(*folder, name);
    return true;
  }

  // Takes the file out in a child, killed `after` the fork (never, for
  // zero); returns whether the child was killed.
  bool TakeOutKilledAfter(std::chrono::microseconds after, Env* env) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      StoreContext ctx = ctx_;
      ctx.env = env;
      try {
        RemoveFromVault(ctx, file_);
      } catch (...) {
        ::_exit(3);
      }
      ::_exit(0);
    }
    EXPECT_GT(pid, 0);
    if (after.count() > 0) {
      std::this_thread::sleep_for(after);
      ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << "the take-out failed";
    }
    return WIFSIGNALED(status);
  }

  // Every file below the case's folder holding a run of the plain bytes
  // from their start, but the file itself.
  std::vector<std::string> PlainCopies() const {
    std::vector<std::string> copies;
    for (const auto& e : fs::recursive_directory_iterator(where_)) {
      if (!e.is_regular_file() || e.path() == file_) continue;
      const std::string bytes = ReadAll(e.path().string());
      const size_t n = std::min(bytes.size(), plain_.size());
      if (n > 0 && bytes.compare(0, n, plain_, 0, n) == 0) copies.push_back(e.path().string());
    }
    return copies;
  }

  // Whether the in-flight record names the working file `path` (its folder
  // and the first part of its name), and names it as our copy about to be
  // swapped in.
  bool OnRecord(const std::string& path, bool* swapping) const {
    const std::string name = BaseName(path);
    // The name is the prefix, a tag of six and ".tmp".
    const std::string entry = JoinPath(DirName(path), name.substr(0, name.size() - 10));
    const std::string record = ReadAll(ctx_.paths.inFlight);
    for (size_t at = 0; at < record.size();) {
      const size_t end = record.find('\n', at);
      const std::string line = record.substr(at, end - at);
      at = end + 1;
      if (line.ends_with(" " + entry) || line == entry) {
        *swapping = line.starts_with("swap ");
        return true;
      }
    }
    return false;
  }

  // The next start, then the file as it must be: sealed as it was, or plain
  // and whole (sealed again for the next round).
  void SweepAndReseal() {
    SweepStoreDir(ctx_);
    EXPECT_TRUE(testing::WorkFilesIn(where_).empty());
    const std::string bytes = ReadAll(file_);
    if (IsMarked(ctx_.env, file_)) {
      EXPECT_NE(bytes.substr(0, 4096), plain_.substr(0, 4096));
    } else {
      ASSERT_EQ(bytes, plain_) << "neither sealed nor wholly plain";
      ASSERT_EQ(AddToVault(ctx_, file_), AddResult::Added);
    }
  }

  // Kills take-outs through `env` at random moments up to a little past a
  // whole one's time, sweeping after each. Returns how many kills left a
  // plain copy under another name before the sweep, checking each is on the
  // record; `swapping` gets those already named for the swap itself.
  int KillLoop(Env* env, int* swapping) {
    // The quickest of a few whole take-outs: a machine busy elsewhere makes
    // some far slower, and kills past the end kill nothing.
    auto whole = std::chrono::microseconds::max();
    for (int i = 0; i < 3; ++i) {
      const auto start = std::chrono::steady_clock::now();
      EXPECT_FALSE(TakeOutKilledAfter(std::chrono::microseconds(0), env));
      whole = std::min(whole, std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now() - start));
      SweepAndReseal();
    }
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int64_t> moment(1, whole.count());
    int left = 0, kills = 0;
    *swapping = 0;
    // A kill that lands after the end kills nothing: rounds go on, up to a
    // bound, until enough have killed a take-out under way.
    for (int round = 0;
         kills < kRounds && round < 4 * kRounds && !::testing::Test::HasFatalFailure(); ++round) {
      if (!TakeOutKilledAfter(std::chrono::microseconds(moment(random)), env)) {
        SweepAndReseal();
        continue;
      }
      ++kills;
      const std::vector<std::string> copies = PlainCopies();
      if (!copies.empty()) ++left;
      for (const auto& copy : copies) {
        bool named = false;
        EXPECT_TRUE(OnRecord(copy, &named)) << copy << " is on no record";
        if (named) ++*swapping;
      }
      SweepAndReseal();
    }
    EXPECT_GE(kills, kRounds / 2) << "too few take-outs were killed";
    std::printf("[ KILLS    ] %s%s: %d of %d kills left a plain copy until the next start\n",
                GetParam().label, env == ctx_.env ? "" : ", every working file named", left, kills);
    // Taken out for good at the end: every byte back.
    EXPECT_EQ(RemoveFromVault(ctx_, file_), RemoveResult::Removed);
    EXPECT_EQ(ReadAll(file_), plain_);
    return left;
  }

  TempDir dir_;
  StoreContext ctx_ = testing::TestContext(testing::TestEnv(), dir_.path());
  SealSession session_;
  std::unique_ptr<ScratchMount> mount_;
  std::string where_;
  std::string file_;
  std::string why_;
  const std::string plain_ = PlainBytes(1 << 20);
};

TEST_P(SealedTakeOutKillTest, LeavesNoPlainBytesUnderAnyName) {
  if (!SetUpScene()) GTEST_SKIP() << "skipped: " << why_;
  if (!MakesUnnamedFiles()) {
    ASSERT_EQ(mount_, nullptr) << GetParam().label << " makes no unnamed files";
    GTEST_SKIP() << "skipped: the test's own folder makes no unnamed files";
  }
  int swapping = 0;
  const int left = KillLoop(ctx_.env, &swapping);
  // Only a kill between the copy's naming and the swap itself, a few
  // microseconds, could leave one, on the record for the next start.
  EXPECT_EQ(left, swapping);
  EXPECT_LE(left, 1);
}

class NamedWorkingFileKillTest : public SealedTakeOutKillTest {};

// Where no unnamed file can be made, the working file is named from the
// start, and on the record all the while, for the next start to sweep.
TEST_P(NamedWorkingFileKillTest, IsOnTheRecordAndSwept) {
  if (!SetUpScene()) GTEST_SKIP() << "skipped: " << why_;
  NoUnnamedEnv named(ctx_.env);
  int swapping = 0;
  KillLoop(&named, &swapping);
}

const FileSystemCase kOwnFolder{"TheTestsOwnFolder",
                                [](const TempDir&) { return std::unique_ptr<ScratchMount>(); }};
const FileSystemCase kExt4{
    "ext4", [](const TempDir& d) { return Loop(d, "ext4", "mkfs.ext4 -q -F", "64M"); }};

INSTANTIATE_TEST_SUITE_P(FileSystems, NamedWorkingFileKillTest,
                         ::testing::Values(kOwnFolder, kExt4),
                         [](const auto& info) { return std::string(info.param.label); });

INSTANTIATE_TEST_SUITE_P(
    FileSystems, SealedTakeOutKillTest,
    ::testing::Values(
        kOwnFolder, kExt4,
        FileSystemCase{"xfs",
                       [](const TempDir& d) { return Loop(d, "xfs", "mkfs.xfs -q -f", "320M"); }},
        FileSystemCase{
            "btrfs", [](const TempDir& d) { return Loop(d, "btrfs", "mkfs.btrfs -q -f", "256M"); }},
        FileSystemCase{"tmpfs",
                       [](const TempDir& d) {
                         return std::make_unique<ScratchMount>(d / "tmpfs", "tmpfs", "size=64m");
                       }}),
    [](const auto& info) { return std::string(info.param.label); });

// vfat makes no unnamed files: the platform says so, for the replace to
// name its working file from the start.
TEST(UnnamedFileTest, VfatMakesNone) {
  TempDir dir;
  ScratchMount vfat = ScratchMount::Loop(dir / "vfat", dir / "vfat.img", "vfat", "mkfs.vfat");
  if (!vfat.mounted()) GTEST_SKIP() << "skipped: " << vfat.why();
  Env* env = testing::TestEnv();
  auto folder = env->OpenFolder(vfat.dir());
  FileId id;
  EXPECT_EQ(env->CreateUnnamedIn(*folder, NewFileAccess::kOwnerOnly, &id), nullptr);
  EXPECT_TRUE(env->ListIn(*folder).empty());
}

}  // namespace
}  // namespace tresoria
