#ifndef TRESORIA_TESTS_SUPPORT_SCRATCH_MOUNT_H_
#define TRESORIA_TESTS_SUPPORT_SCRATCH_MOUNT_H_

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace tresoria::testing {

// A small file system mounted on a fresh folder for one test, and unmounted
// when it goes. The mount lives in a mount namespace of the test process's
// own (where it may make one), so not even a killed test leaves it behind.
// Where mounting is not permitted, mounted() is false and why() says so.
class ScratchMount {
 public:
  // A memory file system: "tmpfs" with options such as "size=2m", or "ramfs".
  ScratchMount(const std::string& dir, const char* type, const std::string& options) : dir_(dir) {
    if (!Prepare()) return;
    if (::mount(type, dir_.c_str(), type, 0, options.c_str()) != 0) {
      why_ = std::string("cannot mount ") + type + ": " + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }

  // An image file of `type` and `size` (as truncate takes it: "4M") made by
  // `mkfs` (a shell command taking the image path), mounted through a loop
  // device. The image is sparse: it costs what the file system writes.
  static ScratchMount Loop(const std::string& dir, const std::string& image, const char* type,
                           const std::string& mkfs, const std::string& size = "4M") {
    ScratchMount m(dir);
    // Only root mounts a loop device: no image is made for nothing.
    if (::geteuid() != 0) {
      m.why_ = std::string("cannot mount a loop device of ") + type + " (not root)";
      return m;
    }
    if (!m.Prepare()) return m;
    // The file-system tools live in sbin, which a desktop user's PATH may lack.
    const std::string path = "PATH=\"$PATH:/usr/sbin:/sbin\"; ";
    const std::string tool = mkfs.substr(0, mkfs.find(' '));
    if (std::system((path + "command -v " + tool + " >/dev/null").c_str()) != 0) {
      m.why_ = "cannot make the image: " + tool + " is missing (scripts/setup.sh installs it)";
      return m;
    }
    if (std::system((path + "truncate -s " + size + " '" + image + "' && " + mkfs + " '" + image +
                     "' >/dev/null 2>&1")
                        .c_str()) != 0) {
      m.why_ = "cannot make the image: " + mkfs + " failed on " + size;
      return m;
    }
    if (std::system(("mount -t " + std::string(type) + " -o loop '" + image + "' '" + dir +
                     "' >/dev/null 2>&1")
                        .c_str()) != 0) {
      m.why_ = std::string("cannot mount a loop device of ") + type + " (" +
               (!KernelHas(type) ? std::string("this kernel has no ") + type
                : !std::filesystem::exists("/dev/loop-control") ? "no loop devices"
                                                                : "mount refused it") +
               ")";
      return m;
    }
    m.mounted_ = true;
    return m;
  }

  ScratchMount(ScratchMount&& other) noexcept
      : dir_(std::move(other.dir_)), why_(std::move(other.why_)), mounted_(other.mounted_) {
    other.mounted_ = false;
  }
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;
  ~ScratchMount() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::string& dir() const { return dir_; }

 private:
  explicit ScratchMount(const std::string& dir) : dir_(dir) {}

  // Whether the running kernel knows the file system (a module it has loaded
  // already counts; one it would still have to load may not).
  static bool KernelHas(const std::string& type) {
    std::ifstream known("/proc/filesystems");
    std::string line;
    while (std::getline(known, line)) {
      if (line.size() > type.size() &&
          line.compare(line.size() - type.size(), type.size(), type) == 0 &&
          (line[line.size() - type.size() - 1] == '\t'))
        return true;
    }
    return false;
  }

  bool Prepare() {
    std::filesystem::create_directories(dir_);
    static const bool ownNamespace = [] {
      if (::unshare(CLONE_NEWNS) != 0) return false;
      // Mounts made from here on stay in this process.
      return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    (void)ownNamespace;  // without one, the destructor still unmounts
    return true;
  }

  std::string dir_;
  std::string why_;
  bool mounted_ = false;
};

}  // namespace tresoria::testing

#endif  // TRESORIA_TESTS_SUPPORT_SCRATCH_MOUNT_H_
