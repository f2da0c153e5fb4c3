// Real file systems that fight back: a disk too small for the working file,
// a sparse file far bigger than the disk, and a file system that cannot hold
// the vault's mark. Each mounts its own (as root); where that is not
// permitted the test is skipped and says why.

#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>

#include "store/base/io_error.h"
#include "store/index/vault_index.h"
#include "store/vault/locking.h"
#include "support/file_state.h"
#include "support/scratch_mount.h"
#include "support/store_fixture.h"
#include "support/store_probe.h"
#include "support/temp_dir.h"

namespace tresoria {
namespace {

namespace fs = std::filesystem;
using testing::Pattern;
using testing::ReadAll;
using testing::ScratchMount;
using testing::Shifted;
using testing::SnapshotTree;
using testing::TempDir;
using testing::WorkFilesIn;
using testing::WriteAll;

template <typename Op>
std::string Outcome(Op op) {
  try {
    op();
    return "done";
  } catch (const StoreFailure& e) {
    return e.what();
  }
}

// The mounts live in the tests below; the folder they sit in (the base's) goes
// after them.
class RealFileSystemTest : public testing::StoreTest {
 protected:
  RealFileSystemTest() {
    PrepareStoreDir(ctx_);
    EnsureIndex(ctx_);
    AppendToIndex(ctx_, "another");
  }
  std::vector<std::string> Index() { return testing::IndexLines(ctx_); }
};

#define SKIP_UNLESS_MOUNTED(m) \
  if (!(m).mounted()) GTEST_SKIP() << "skipped: " << (m).why()

// The working file of 1.5 MiB cannot fit beside the file on a 2 MiB disk.
TEST_F(RealFileSystemTest, DiskTooSmallForTheWorkingFile) {
  ScratchMount small(dir_ / "small", "tmpfs", "size=2m");
  SKIP_UNLESS_MOUNTED(small);
  const std::string file = small.dir() + "/big.bin";
  WriteAll(file, Pattern(3 << 19));
  const auto before = SnapshotTree(dir_.path());
  EXPECT_EQ(Outcome([&] { AddToVault(ctx_, file); }), "Disk full");
  EXPECT_EQ(SnapshotTree(dir_.path()), before);  // untouched, unlisted, no working file
  EXPECT_EQ(Index(), std::vector<std::string>{"another"});
  EXPECT_TRUE(WorkFilesIn(small.dir()).empty());
}

// Unlocking needs room for a second copy as well: a full disk keeps the file
// locked and listed, and once there is room it comes out whole.
TEST_F(RealFileSystemTest, DiskFullWhileUnlockingKeepsTheFileLocked) {
  ScratchMount small(dir_ / "small", "tmpfs", "size=2m");
  SKIP_UNLESS_MOUNTED(small);
  const std::string file = small.dir() + "/doc.bin";
  const std::string plain = Pattern(900 << 10);
  WriteAll(file, plain);
  ASSERT_EQ(AddToVault(ctx_, file), AddResult::Added);
  const std::string filler = small.dir() + "/filler";
  WriteAll(filler, std::string(700 << 10, 'f'));
  const auto before = SnapshotTree(dir_.path());
  EXPECT_EQ(Outcome([&] { RemoveFromVault(ctx_, file); }), "Disk full");
  EXPECT_EQ(SnapshotTree(dir_.path()), before);
  EXPECT_EQ(ReadAll(file), Shifted(plain, ScrambleConstant));
  fs::remove(filler);
  EXPECT_EQ(RemoveFromVault(ctx_, file), RemoveResult::Removed);
  EXPECT_EQ(ReadAll(file), plain);
  EXPECT_EQ(Index(), std::vector<std::string>{"another"});
}

// A sparse file of 5 GiB on that small disk: refused at once, before a byte
// is read or written, and left as it was.
TEST_F(RealFileSystemTest, FiveGibibyteSparseFileOnASmallDisk) {
  ScratchMount small(dir_ / "small", "tmpfs", "size=2m");
  SKIP_UNLESS_MOUNTED(small);
  const std::string file = small.dir() + "/huge.img";
  WriteAll(file, "head");
  fs::resize_file(file, 5ull << 30);
  const auto before = fs::file_size(file);
  EXPECT_EQ(Outcome([&] { AddToVault(ctx_, file); }), "Disk full");
  EXPECT_EQ(fs::file_size(file), before);
  std::string head(4, '\0');
  FILE* f = std::fopen(file.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fread(head.data(), 1, 4, f), 4u);
  std::fclose(f);
  EXPECT_EQ(head, "head");
  EXPECT_FALSE(testing::Xattr(file, "user.tresoria.locked").has_value());
  EXPECT_EQ(Index(), std::vector<std::string>{"another"});
  EXPECT_TRUE(WorkFilesIn(small.dir()).empty());
}

struct NoXattrCase {
  const char* label;
  std::function<ScratchMount(const TempDir&)> mount;
};

void PrintTo(const NoXattrCase& c, std::ostream* os) { *os << c.label; }

class NoXattrFileSystemTest : public RealFileSystemTest,
                              public ::testing::WithParamInterface<NoXattrCase> {};

// The vault's mark cannot be kept there, so nothing there is locked, and a
// plain file there is never taken for a locked one.
TEST_P(NoXattrFileSystemTest, AddingIsRefusedAndNothingChanges) {
  ScratchMount m = GetParam().mount(dir_);
  SKIP_UNLESS_MOUNTED(m);
  const std::string file = m.dir() + "/plain.txt";
  WriteAll(file, "plain words");
  if (::setxattr(file.c_str(), "user.probe", "1", 1, 0) == 0) {
    GTEST_SKIP() << "skipped: this kernel's " << GetParam().label << " holds user xattrs";
  }
  const auto before = SnapshotTree(dir_.path());
  EXPECT_EQ(Outcome([&] { AddToVault(ctx_, file); }),
            "Files on this drive cannot be put into the Vault: it cannot hold the Vault's mark");
  EXPECT_EQ(Outcome([&] { RemoveFromVault(ctx_, file); }), "File is not in the Vault!");
  EXPECT_EQ(SnapshotTree(dir_.path()), before);
  EXPECT_EQ(ReadAll(file), "plain words");
}

INSTANTIATE_TEST_SUITE_P(FileSystems, NoXattrFileSystemTest,
                         ::testing::Values(NoXattrCase{"vfat",
                                                       [](const TempDir& d) {
                                                         return ScratchMount::Loop(
                                                             d / "vfat", d / "vfat.img", "vfat",
                                                             "mkfs.vfat");
                                                       }},
                                           NoXattrCase{"ramfs",
                                                       [](const TempDir& d) {
                                                         return ScratchMount(d / "ramfs", "ramfs",
                                                                             "");
                                                       }}),
                         [](const auto& info) { return std::string(info.param.label); });

// A stick unmounted leaves its mount point behind as an empty folder: the
// file is away, not gone, so its line stays, and mounted again it comes out.
TEST_F(RealFileSystemTest, AFileOnAStickUnmountedStaysListedAndComesOutMountedAgain) {
  const std::string stick = dir_ / "stick";
  const std::string image = dir_ / "stick.img";
  ScratchMount m = ScratchMount::Loop(stick, image, "ext4", "mkfs.ext4 -q -F");
  SKIP_UNLESS_MOUNTED(m);
  const std::string path = stick + "/f.txt";
  WriteAll(path, "on the stick");
  ASSERT_EQ(AddToVault(ctx_, path), AddResult::Added);
  ASSERT_EQ(::umount2(stick.c_str(), 0), 0);
  ASSERT_TRUE(fs::is_empty(stick));

  bool dropped = true;
  EXPECT_EQ(RemoveFromVault(ctx_, path, {}, &dropped), RemoveResult::NotFound);
  EXPECT_FALSE(dropped);
  EXPECT_EQ(Index(), (std::vector<std::string>{"another", path}));

  // Plugged in again it may come back as another device: the loop device
  // it had is taken first, so it does.
  const std::string other = dir_ / "other.img";
  const std::string taken = dir_ / "taken";
  ASSERT_EQ(std::system(("truncate -s 1M '" + other + "' && losetup -f --show '" + other + "' > '" +
                         taken + "'")
                            .c_str()),
            0);
  std::string device = ReadAll(taken);
  while (!device.empty() && device.back() == '\n') device.pop_back();
  ASSERT_EQ(std::system(("mount -t ext4 -o loop '" + image + "' '" + stick + "'").c_str()), 0);
  std::system(("losetup -d '" + device + "'").c_str());
  EXPECT_EQ(ReadAll(path), Shifted("on the stick", ScrambleConstant));
  EXPECT_EQ(RemoveFromVault(ctx_, path), RemoveResult::Removed);
  EXPECT_EQ(ReadAll(path), "on the stick");
  EXPECT_EQ(Index(), std::vector<std::string>{"another"});
}

}  // namespace
}  // namespace tresoria
