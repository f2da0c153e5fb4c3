#include "store/platform/posix_env.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "store/platform/posix_error.h"

namespace tresoria {
namespace {

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kReadBits = S_IRUSR | S_IRGRP | S_IROTH;
constexpr mode_t kOwnerOnlyFile = 0600;
constexpr mode_t kOwnerOnlyDir = 0700;
constexpr mode_t kDefaultDir = 0755;

const char kMarkXattr[] = "user.tresoria.locked";
const char kMarkValue[] = "1";
const char kDosAttribXattr[] = "user.DOSATTRIB";
const char kDosHiddenReadOnly[] = "0x3";

int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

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
  info.size = static_cast<uint64_t>(st.st_size);
  info.links = st.st_nlink;
  info.id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  info.readOnly = (st.st_mode & kWriteBits) == 0;
  info.readable = (st.st_mode & kReadBits) != 0;
  info.modifiedNs = Nanoseconds(st.st_mtim);
  info.changedNs = Nanoseconds(st.st_ctim);
  return info;
}

int OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The open file's stat; closes the descriptor when that fails.
struct stat StatOrClose(int fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    throw PosixError(path, err);
  }
  return st;
}

// Refuses an existing file with no write bit, whoever we run as.
void RefuseReadOnly(int fd, const struct stat& st, const std::string& path) {
  int err = 0;
  if (S_ISDIR(st.st_mode)) {
    err = EISDIR;
  } else if ((st.st_mode & kWriteBits) == 0) {
    err = EACCES;
  }
  if (err != 0) {
    ::close(fd);
    throw PosixError(path, err);
  }
}

int Fd(const ReadableFile& f) { return static_cast<int>(f.NativeHandle()); }
int Fd(const WritableFile& f) { return static_cast<int>(f.NativeHandle()); }

mode_t ModeOf(int fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) throw PosixError(path, errno);
  return st.st_mode & 07777;
}

void SetModeOf(int fd, mode_t mode, const std::string& path) {
  if (::fchmod(fd, mode) != 0) throw PosixError(path, errno);
}

class PosixReadableFile final : public ReadableFile {
 public:
  PosixReadableFile(int fd, std::string path, const struct stat& st)
      : fd_(fd), path_(std::move(path)), info_(InfoFromStat(st)) {}
  ~PosixReadableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  size_t Read(char* buf, size_t n) override {
    while (true) {
      ssize_t got = ::read(fd_, buf, n);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) throw PosixError(path_, errno);
    }
  }

  // The open took the file's description already; no second look is needed.
  FileInfo Info() override { return info_; }

  void Close() override {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) throw PosixError(path_, errno);
  }

  std::intptr_t NativeHandle() const override { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
  FileInfo info_;
};

class PosixWritableFile final : public WritableFile {
 public:
  PosixWritableFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  void Append(const char* data, size_t n) override {
    while (n > 0) {
      ssize_t put = ::write(fd_, data, n);
      if (put < 0) {
        if (errno == EINTR) continue;
        throw PosixError(path_, errno);
      }
      if (put == 0) throw IoError(ErrorKind::kDiskFull, IoError::kDiskFull, path_);
      data += put;
      n -= static_cast<size_t>(put);
    }
  }

  void Preallocate(uint64_t size) override {
    if (size == 0) return;
    int rc;
    do {
      rc = ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) {
      throw PosixError(path_, errno);
    }
  }

  void Sync() override {
    if (::fsync(fd_) != 0) throw PosixError(path_, errno);
  }

  void Close() override {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) throw PosixError(path_, errno);
  }

  std::intptr_t NativeHandle() const override { return fd_; }

 private:
  int fd_;
  std::string path_;
};

}  // namespace

PosixEnv::PosixEnv(unsigned umask) : umask_(umask & 0777) {}

Env* Env::Default() {
  static PosixEnv env([] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<unsigned>(mask);
  }());
  return &env;
}

bool PosixEnv::Stat(const std::string& path, FileInfo* info, bool follow) {
  struct stat st;
  int rc = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) {
    if (errno == ENOENT) return false;
    throw PosixError(path, errno);
  }
  *info = InfoFromStat(st);
  return true;
}

void PosixEnv::CreateDir(const std::string& path, NewFileAccess access) {
  const mode_t mode = access == NewFileAccess::kOwnerOnly ? kOwnerOnlyDir : kDefaultDir;
  if (::mkdir(path.c_str(), mode) != 0) throw PosixError(path, errno);
}

void PosixEnv::MakeOwnerOnly(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) throw PosixError(dir, errno);
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), kOwnerOnlyDir) != 0) {
    throw PosixError(dir, errno);
  }
}

std::vector<std::string> PosixEnv::ListDir(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) throw PosixError(dir, errno);
  std::vector<std::string> names;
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

std::unique_ptr<ReadableFile> PosixEnv::OpenForReading(const std::string& path) {
  int fd = OpenRetrying(path.c_str(), O_RDONLY, 0);
  if (fd < 0) throw PosixError(path, errno);
  const struct stat st = StatOrClose(fd, path);
  if (S_ISDIR(st.st_mode)) {  // a folder opened as a file
    ::close(fd);
    throw PosixError(path, EISDIR);
  }
  return std::make_unique<PosixReadableFile>(fd, path, st);
}

std::unique_ptr<ReadableFile> PosixEnv::OpenForReadWrite(const std::string& path) {
  int fd = OpenRetrying(path.c_str(), O_RDWR, 0);
  if (fd < 0) throw PosixError(path, errno);
  const struct stat st = StatOrClose(fd, path);
  RefuseReadOnly(fd, st, path);
  return std::make_unique<PosixReadableFile>(fd, path, st);
}

std::unique_ptr<WritableFile> PosixEnv::CreateOrTruncate(const std::string& path) {
  // Open without truncating first, so a read-only file is refused before it
  // loses its content.
  int fd = OpenRetrying(path.c_str(), O_WRONLY | O_CREAT, kOwnerOnlyFile);
  if (fd < 0) throw PosixError(path, errno);
  RefuseReadOnly(fd, StatOrClose(fd, path), path);
  // A file made anew has normal attributes, also where one stood before: an
  // older file's wider mode does not outlive its content.
  if (::ftruncate(fd, 0) != 0 || ::fchmod(fd, kOwnerOnlyFile) != 0) {
    int err = errno;
    ::close(fd);
    throw PosixError(path, err);
  }
  return std::make_unique<PosixWritableFile>(fd, path);
}

std::unique_ptr<WritableFile> PosixEnv::CreateUnique(const std::string& dir,
                                                     const std::string& prefix,
                                                     const std::string& suffix,
                                                     NewFileAccess access, std::string* path) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::mt19937 gen(seed());
  std::uniform_int_distribution<int> pick(0, sizeof(kChars) - 2);
  // The process umask may differ from ours; the mode is set outright below.
  const mode_t mode = access == NewFileAccess::kOwnerOnly ? kOwnerOnlyFile : (0666 & ~umask_);
  std::string base = dir.empty() ? "" : (dir.back() == '/' ? dir : dir + "/");
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) name += kChars[pick(gen)];
    std::string candidate = base + name + suffix;
    int fd = OpenRetrying(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL, kOwnerOnlyFile);
    if (fd >= 0) {
      auto file = std::make_unique<PosixWritableFile>(fd, candidate);
      *path = candidate;
      if (mode != kOwnerOnlyFile) {
        try {
          SetModeOf(fd, mode, candidate);
        } catch (...) {
          file.reset();
          ::unlink(candidate.c_str());
          throw;
        }
      }
      return file;
    }
    if (errno != EEXIST) throw PosixError(candidate, errno);
  }
  throw PosixError(base + prefix + suffix, EEXIST);
}

void PosixEnv::RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) throw PosixError(path, errno);
}

void PosixEnv::RenameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) throw PosixError(to, errno);
}

void PosixEnv::SyncDir(const std::string& dir) {
  int fd = OpenRetrying(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) throw PosixError(dir, errno);
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  // Some file systems cannot sync a directory; that is not a failure.
  if (rc != 0 && err != EINVAL && err != ENOTSUP) throw PosixError(dir, err);
}

bool PosixEnv::IsMarked(ReadableFile& file) {
  char buf[64];
  if (::fgetxattr(Fd(file), kMarkXattr, buf, sizeof buf) >= 0) return true;
  if (errno == ENODATA) return false;
  // ERANGE: a value longer than ours is still the attribute.
  if (errno == ERANGE) return true;
  throw PosixError("", errno);
}

void PosixEnv::SetLocked(ReadableFile& plain, WritableFile& work) {
  const int fd = Fd(work);
  // The xattrs first: they need write access, which the mode then takes away.
  if (::fsetxattr(fd, kMarkXattr, kMarkValue, sizeof kMarkValue - 1, 0) != 0 ||
      ::fsetxattr(fd, kDosAttribXattr, kDosHiddenReadOnly, sizeof kDosHiddenReadOnly - 1, 0) != 0) {
    throw PosixError("", errno);
  }
  // Some file systems take the call and drop the value.
  char buf[64];
  ssize_t got = ::fgetxattr(fd, kMarkXattr, buf, sizeof buf);
  if (got < 0 && errno != ENODATA && errno != ERANGE) throw PosixError("", errno);
  if (got != static_cast<ssize_t>(sizeof kMarkValue - 1) ||
      std::string(buf, static_cast<size_t>(got)) != kMarkValue) {
    throw PosixError("", ENOTSUP);
  }
  SetModeOf(fd, ModeOf(Fd(plain), "") & ~kWriteBits, "");
}

void PosixEnv::SetUnlocked(ReadableFile& locked, WritableFile& work) {
  // Write access given back as Wine's "attrib -r" does: a write bit for each
  // read bit, less the umask. The working file was born without the xattrs.
  const mode_t mode = ModeOf(Fd(locked), "");
  SetModeOf(Fd(work), mode | (((mode & kReadBits) >> 1) & ~static_cast<mode_t>(umask_)), "");
}

void PosixEnv::KeepAttributes(ReadableFile& original, WritableFile& work) {
  SetModeOf(Fd(work), ModeOf(Fd(original), ""), "");
}

std::string PosixEnv::HiddenListName() const { return ".hidden"; }

}  // namespace tresoria
