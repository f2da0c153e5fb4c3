// A file system edited while it was not mounted, by a tool that writes the
// device itself, can keep a folder's identity and times with an entry gone:
// the start-up check must not take its record of that folder for proof.
// Needs root (a loop device); skipped with the reason otherwise.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "store/index/vault_index.h"
#include "store/vault/tell_tale.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

namespace tresoria {
namespace {

namespace fs = std::filesystem;
using testing::WriteAll;

constexpr char kTools[] = "PATH=\"$PATH:/usr/sbin:/sbin\"; ";

// What a shell command printed, its last line end dropped; empty when it
// failed.
std::string Output(const std::string& command) {
  FILE* p = ::popen((kTools + command).c_str(), "r");
  if (p == nullptr) return "";
  std::string out;
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  if (::pclose(p) != 0) return "";
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// An ext4 image on a loop device of its own, which stays attached while the
// file system is unmounted and mounted again, so that the device, and with
// it every folder's identity, stays the same. The mounts stand in a mount
// namespace of this process's own.
class LoopDisk {
 public:
  LoopDisk(const std::string& image, const std::string& dir) : dir_(dir) {
    if (::geteuid() != 0) {
      why_ = "cannot attach a loop device (not root)";
      return;
    }
    if (Output("command -v debugfs").empty()) {
      why_ = "debugfs is missing (scripts/setup.sh installs e2fsprogs)";
      return;
    }
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      why_ = "cannot make a mount namespace of its own";
      return;
    }
    if (Output("truncate -s 16M '" + image + "' && mkfs.ext4 -q -F '" + image + "' && echo made")
            .empty()) {
      why_ = "mkfs.ext4 failed";
      return;
    }
    device_ = Output("losetup -f --show '" + image + "'");
    if (device_.empty()) {
      why_ = "no loop device to be had";
      return;
    }
    fs::create_directories(dir_);
    if (!Mount()) why_ = "mount refused the loop device";
  }
  ~LoopDisk() {
    Unmount();
    if (!device_.empty()) Output("losetup -d '" + device_ + "'");
  }

  bool ready() const { return why_.empty(); }
  const std::string& why() const { return why_; }

  bool Mount() {
    mounted_ = ::mount(device_.c_str(), dir_.c_str(), "ext4", 0, nullptr) == 0;
    return mounted_;
  }
  bool Unmount() {
    if (mounted_ && ::umount2(dir_.c_str(), 0) == 0) mounted_ = false;
    return !mounted_;
  }
  // Runs a debugfs request on the unmounted device, writing to it.
  bool Debugfs(const std::string& request) {
    return !Output("debugfs -w -R '" + request + "' '" + device_ + "' 2>&1 && echo done").empty();
  }

 private:
  std::string dir_;
  std::string device_;
  std::string why_;
  bool mounted_ = false;
};

// Whether the kernel gives each mount an identity that no later mount takes
// within the boot (Linux 6.8 on); before, an unmount and a mount again may
// give the same one, and nothing tells the two mountings apart.
bool UniqueMountIds(const std::string& path) {
  constexpr unsigned kStatxMountIdUnique = 0x4000;
  struct statx stx;
  return ::statx(AT_FDCWD, path.c_str(), 0, kStatxMountIdUnique, &stx) == 0 &&
         (stx.stx_mask & kStatxMountIdUnique) != 0;
}

class OfflineEditTest : public testing::StoreTest {
 protected:
  OfflineEditTest() {
    // The files made here are seconds old; a clock a minute ahead lets their
    // folder's stamp stand as proof.
    ctx_.clock = [] { return std::time(nullptr) + 60; };
  }
  std::string VaultFiles() {
    TellTaleReport report;
    RunTellTale(ctx_, report);
    return report.vaultFiles;
  }
};

TEST_F(OfflineEditTest, AFileUnlinkedWhileUnmountedIsMissing) {
  LoopDisk disk(dir_ / "disk.img", dir_ / "disk");
  if (!disk.ready()) GTEST_SKIP() << "skipped: " << disk.why();
  if (!UniqueMountIds(dir_ / "disk")) {
    GTEST_SKIP() << "skipped: this kernel may give the mount again the identity of the one "
                    "before (Linux before 6.8)";
  }
  fs::create_directories(dir_ / "disk/a");
  std::string index;
  for (int i = 0; i < 20; ++i) {
    const std::string file = dir_ / ("disk/a/f" + std::to_string(i));
    WriteAll(file, "x");
    index += file + "\r\n";
  }
  PrepareStoreDir(ctx_);
  EnsureIndex(ctx_);
  WriteAll(ctx_.paths.vaultIndex, index);
  ASSERT_EQ(VaultFiles(), "Verified");
  ASSERT_EQ(VaultFiles(), "Verified");  // the record stands, and is trusted
  const auto before = ctx_.env->StampOfFolder(dir_ / "disk/a");
  ASSERT_TRUE(before.has_value());

  ASSERT_TRUE(disk.Unmount());
  ASSERT_TRUE(disk.Debugfs("unlink /a/f3"));
  ASSERT_TRUE(disk.Mount());
  EXPECT_FALSE(fs::exists(dir_ / "disk/a/f3"));
  const auto after = ctx_.env->StampOfFolder(dir_ / "disk/a");
  ASSERT_TRUE(after.has_value());
  // What makes the case: the folder kept its identity and its times.
  EXPECT_EQ(after->id, before->id);
  EXPECT_EQ(after->modifiedNs, before->modifiedNs);
  EXPECT_EQ(after->changedNs, before->changedNs);
  EXPECT_NE(after->mounting, before->mounting);

  EXPECT_EQ(VaultFiles(), "File(s) Missing");
}

}  // namespace
}  // namespace tresoria
