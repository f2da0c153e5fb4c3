// The POSIX implementation of Env.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "store/env.h"
#include "store/io_error.h"

namespace tresoria {
namespace {

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kReadBits = S_IRUSR | S_IRGRP | S_IROTH;

// Maps stat's file type onto FileKind; anything that is not regular, a directory or a symlink (a
// device, a pipe) becomes kOther.
FileInfo InfoFromStat(const struct stat& st) {
  FileInfo info;
  if (S_ISREG(st.st_mode)) {
    info.kind = FileKind::kRegular;
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = FileKind::kDirectory;
  } else if (S_ISLNK(st.st_mode)) {
    info.kind = FileKind::kSymlink;
  } else {
    info.kind = FileKind::kOther;
  }
  info.mode = st.st_mode & 07777;
  info.size = static_cast<uint64_t>(st.st_size);
  info.nlink = st.st_nlink;
  info.dev = st.st_dev;
  info.ino = st.st_ino;
  return info;
}

// Retries only on EINTR, a signal arriving during open. O_CLOEXEC keeps every descriptor out of
// child processes. On failure it returns -1 and leaves errno for the caller.
int OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Refuses an existing file with no write bit, whoever we run as.
void RefuseReadOnly(int fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    throw PosixError(path, err);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw PosixError(path, EISDIR);
  }
  // Goes by the mode bits rather than the kernel's access check, which root passes: mode 0444 is
  // refused even for root. Every refusal closes fd first, so after a throw the caller owns no
  // descriptor.
  if ((st.st_mode & kWriteBits) == 0) {
    ::close(fd);
    throw PosixError(path, EACCES);
  }
}

// Refuses a file that no one may read, whoever we run as: root could read it
// and lock it, but no mode given back afterwards would be the one it had.
void RefuseUnreadable(int fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    throw PosixError(path, err);
  }
  // Example: mode 0200 has no read bit and is refused; 0400 passes.
  if ((st.st_mode & kReadBits) == 0) {
    ::close(fd);
    throw PosixError(path, EACCES);
  }
}

class PosixReadableFile final : public ReadableFile {
 public:
  // Owns fd from here on; the destructor closes it unless Close already did.
  PosixReadableFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixReadableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // One read may return fewer than n bytes well before the end; only 0 means end of file. EINTR
  // restarts the call.
  size_t Read(char* buf, size_t n) override {
    while (true) {
      ssize_t got = ::read(fd_, buf, n);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) throw PosixError(path_, errno);
    }
  }

  FileInfo Info() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) throw PosixError(path_, errno);
    return InfoFromStat(st);
  }

  void Close() override {
    // fd_ is cleared before close, so the destructor never closes the descriptor again, even when
    // close throws. An EINTR from close counts as success.
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) throw PosixError(path_, errno);
  }

 private:
  int fd_;
  std::string path_;
};

class PosixWritableFile final : public WritableFile {
 public:
  PosixWritableFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // Loops because write may store only part of the data. Example: 10 bytes stored as 6 then 4
  // advance data by 6 first. A write that stores nothing is reported as disk full rather than
  // retried forever.
  void Append(const char* data, size_t n) override {
    while (n > 0) {
      ssize_t put = ::write(fd_, data, n);
      if (put < 0) {
        if (errno == EINTR) continue;
        throw PosixError(path_, errno);
      }
      if (put == 0) throw IoError(IoError::kDiskFull, path_);
      data += put;
      n -= static_cast<size_t>(put);
    }
  }

  void Preallocate(uint64_t size) override {
    if (size == 0) return;
    int rc;
    do {
      // FALLOC_FL_KEEP_SIZE reserves blocks without changing the file's size. EOPNOTSUPP, ENOSYS
      // and EINVAL mean the file system cannot reserve and are let through; ENOSPC and every other
      // error throw.
      rc = ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) {
      throw PosixError(path_, errno);
    }
  }

  void Sync() override {
    if (::fsync(fd_) != 0) throw PosixError(path_, errno);
  }

  void SetMode(mode_t mode) override {
    if (::fchmod(fd_, mode) != 0) throw PosixError(path_, errno);
  }

  void Close() override {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) throw PosixError(path_, errno);
  }

 private:
  int fd_;
  std::string path_;
};

class PosixEnv final : public Env {
 public:
  bool Stat(const std::string& path, FileInfo* info, bool follow) override {
    struct stat st;
    int rc = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0) {
      // Only ENOENT means nothing is there; ENOTDIR, EACCES and the rest throw. lstat describes a
      // link itself rather than its target.
      if (errno == ENOENT) return false;
      throw PosixError(path, errno);
    }
    *info = InfoFromStat(st);
    return true;
  }

  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) override {
    int fd = OpenRetrying(path.c_str(), O_RDONLY, 0);
    if (fd < 0) throw PosixError(path, errno);
    struct stat st;
    int err = 0;
    // open with O_RDONLY accepts a folder, so fstat is needed to catch one. It is refused with
    // EISDIR after the descriptor is closed.
    if (::fstat(fd, &st) != 0) {
      err = errno;
    } else if (S_ISDIR(st.st_mode)) {
      err = EISDIR;  // a folder opened as a file
    }
    if (err != 0) {
      ::close(fd);
      throw PosixError(path, err);
    }
    return std::make_unique<PosixReadableFile>(fd, path);
  }

  std::unique_ptr<ReadableFile> OpenForReadWrite(const std::string& path) override {
    int fd = OpenRetrying(path.c_str(), O_RDWR, 0);
    if (fd < 0) throw PosixError(path, errno);
    // The kernel grants O_RDWR to root even on a 0444 file, so the mode bits are checked after
    // opening. The read-only check runs before the unreadable one.
    RefuseReadOnly(fd, path);
    RefuseUnreadable(fd, path);
    return std::make_unique<PosixReadableFile>(fd, path);
  }

  std::unique_ptr<WritableFile> CreateOrTruncate(const std::string& path,
                                                 mode_t mode) override {
    // Open without truncating first, so a read-only file is refused before
    // it loses its content.
    int fd = OpenRetrying(path.c_str(), O_WRONLY | O_CREAT, mode);
    if (fd < 0) throw PosixError(path, errno);
    RefuseReadOnly(fd, path);
    // A file made anew has normal attributes, also where one stood before:
    // an older file's wider mode does not outlive its content.
    if (::ftruncate(fd, 0) != 0 || ::fchmod(fd, mode) != 0) {
      // errno is saved before close, which may overwrite it.
      int err = errno;
      ::close(fd);
      throw PosixError(path, err);
    }
    return std::make_unique<PosixWritableFile>(fd, path);
  }

  std::unique_ptr<WritableFile> CreateUnique(const std::string& dir, const std::string& prefix,
                                             const std::string& suffix, mode_t mode,
                                             std::string* path) override {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937 gen(seed());
    // sizeof(kChars) - 2 leaves out the terminating NUL: 62 letters and digits, picked by index 0
    // to 61.
    std::uniform_int_distribution<int> pick(0, sizeof(kChars) - 2);
    // A separator is added only when dir is non-empty and lacks one; "" creates the file in the
    // working directory.
    std::string base = dir.empty() ? "" : (dir.back() == '/' ? dir : dir + "/");
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = prefix;
      for (int i = 0; i < 6; ++i) name += kChars[pick(gen)];
      std::string candidate = base + name + suffix;
      // O_EXCL makes creation fail on an existing name, so no file is ever reused. Six characters
      // give 62^6, about 5.7e10, names. Any error other than EEXIST throws at once; 100 collisions
      // throw EEXIST.
      int fd = OpenRetrying(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
      if (fd >= 0) {
        *path = candidate;
        return std::make_unique<PosixWritableFile>(fd, candidate);
      }
      if (errno != EEXIST) throw PosixError(candidate, errno);
    }
    throw PosixError(base + prefix + suffix, EEXIST);
  }

  void RemoveFile(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) throw PosixError(path, errno);
  }

  void RenameFile(const std::string& from, const std::string& to) override {
    // A failed rename is reported against the target name.
    if (::rename(from.c_str(), to.c_str()) != 0) throw PosixError(to, errno);
  }

  void SyncDir(const std::string& dir) override {
    // Opens the directory itself, "." when dir is empty, to fsync its entries. errno is taken
    // before close so close cannot overwrite it.
    int fd = OpenRetrying(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) throw PosixError(dir, errno);
    int rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    // Some file systems cannot sync a directory; that is not a failure.
    if (rc != 0 && err != EINVAL && err != ENOTSUP) throw PosixError(dir, err);
  }

  void CreateDir(const std::string& path, mode_t mode) override {
    if (::mkdir(path.c_str(), mode) != 0) throw PosixError(path, errno);
  }

  void SetMode(const std::string& path, mode_t mode) override {
    if (::chmod(path.c_str(), mode) != 0) throw PosixError(path, errno);
  }

  std::vector<std::string> ListDir(const std::string& dir) override {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) throw PosixError(dir, errno);
    std::vector<std::string> names;
    // readdir returns null both at the end and on error, so errno is zeroed first. Only a non-zero
    // errno afterwards marks a failure.
    errno = 0;
    while (struct dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(std::move(name));
    }
    int err = errno;
    ::closedir(d);
    if (err != 0) throw PosixError(dir, err);
    return names;
  }

  bool GetXattr(const std::string& path, const std::string& name,
                std::string* value) override {
    char buf[256];
    // Reads the attribute of the name itself, not a link's target. A missing attribute returns
    // false. A value over 256 bytes fails with ERANGE and throws.
    ssize_t n = ::lgetxattr(path.c_str(), name.c_str(), buf, sizeof buf);
    if (n < 0) {
      if (errno == ENODATA) return false;
      throw PosixError(path, errno);
    }
    value->assign(buf, static_cast<size_t>(n));
    return true;
  }

  void SetXattr(const std::string& path, const std::string& name,
                const std::string& value) override {
    if (::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) != 0) {
      throw PosixError(path, errno);
    }
  }

  void RemoveXattr(const std::string& path, const std::string& name) override {
    // Removing an attribute that is already absent (ENODATA) is not an error, so the call can be
    // repeated.
    if (::lremovexattr(path.c_str(), name.c_str()) != 0 && errno != ENODATA) {
      throw PosixError(path, errno);
    }
  }
};

}  // namespace

Env* Env::Default() {
  // One function-local PosixEnv, built on the first call, serves the whole process.
  static PosixEnv env;
  return &env;
}

}  // namespace tresoria
