#include "store/platform/posix/posix_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "store/platform/env.h"
#include "store/platform/posix/posix_error.h"
#include "store/platform/posix/posix_metadata.h"

namespace tresoria::posix {
namespace {

int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

int OpenRetrying(const char* path, int flags, mode_t mode) {
  return RetryOnEintr([&] { return ::open(path, flags | O_CLOEXEC, mode); });
}

FileId IdOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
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
  info.id = IdOf(st);
  info.readOnly = (st.st_mode & kWriteBits) == 0;
  info.readable = (st.st_mode & kReadBits) != 0;
  info.ownedByUser = st.st_uid == OurUid();
  info.modifiedNs = Nanoseconds(st.st_mtim);
  info.changedNs = Nanoseconds(st.st_ctim);
  info.foreignOwner = S_ISREG(st.st_mode) && IsForeignOwner(st);
  return info;
}

struct stat StatOrClose(int fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    throw PosixError(path, err);
  }
  return st;
}

struct stat StatOf(int fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) throw PosixError(path, errno);
  return st;
}

void SetModeOf(int fd, mode_t mode, const std::string& path) {
  if (::fchmod(fd, mode) != 0) throw PosixError(path, errno);
}

int OpenRegular(const std::string& path, int flags, mode_t mode, struct stat* st, bool noFollow) {
  int fd = OpenRetrying(path.c_str(), flags | (noFollow ? O_NOFOLLOW : 0) | O_NONBLOCK, mode);
  if (fd < 0) {
    const int err = errno;
    // ELOOP is what a link at the name gives; ENXIO what a FIFO without a
    // reader or a socket gives to a writer.
    struct stat lst;
    if ((err == ELOOP || err == ENXIO || err == EWOULDBLOCK) && ::lstat(path.c_str(), &lst) == 0 &&
        !S_ISREG(lst.st_mode) && !S_ISDIR(lst.st_mode)) {
      throw NotRegularFile(path);
    }
    // A regular file answers so only while another program holds a write
    // lease on it: it is in use, as a file opened without sharing is.
    if (err == EWOULDBLOCK) ThrowBusy(path);
    throw PosixError(path, err);
  }
  *st = StatOrClose(fd, path);
  if (!S_ISREG(st->st_mode) && !S_ISDIR(st->st_mode)) {
    ::close(fd);
    throw NotRegularFile(path);
  }
  // Reads and writes block as usual from here on.
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    const int err = errno;
    ::close(fd);
    throw PosixError(path, err);
  }
  return fd;
}

void ThrowBusy(const std::string& path) {
  throw IoError::Other(ErrorKind::kBusy, kSharingViolationNumber, path);
}

int Fd(const ReadableFile& f) { return static_cast<int>(f.NativeHandle()); }
int Fd(const WritableFile& f) { return static_cast<int>(f.NativeHandle()); }
int Fd(const Folder& f) { return static_cast<int>(f.NativeHandle()); }

std::string PathOf(const ReadableFile& f) {
  const auto* ours = dynamic_cast<const PosixReadableFile*>(&f);
  return ours != nullptr ? ours->path() : std::string();
}

std::string PathOf(const WritableFile& f) {
  const auto* ours = dynamic_cast<const PosixWritableFile*>(&f);
  return ours != nullptr ? ours->path() : std::string();
}

struct stat OpenedStat(ReadableFile& f) {
  if (auto* ours = dynamic_cast<PosixReadableFile*>(&f)) return ours->opened();
  return StatOf(Fd(f), PathOf(f));
}

PosixReadableFile::~PosixReadableFile() {
  if (fd_ >= 0) ::close(fd_);
}

size_t PosixReadableFile::Read(char* buf, size_t n) {
  const ssize_t got = RetryOnEintr([&] { return ::read(fd_, buf, n); });
  if (got < 0) throw PosixError(path_, errno);
  return static_cast<size_t>(got);
}

void PosixReadableFile::Close() {
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) throw PosixError(path_, errno);
}

PosixWritableFile::~PosixWritableFile() {
  if (fd_ >= 0) ::close(fd_);
}

void PosixWritableFile::Append(const char* data, size_t n) {
  while (n > 0) {
    const ssize_t put = RetryOnEintr([&] { return ::write(fd_, data, n); });
    if (put < 0) throw PosixError(path_, errno);
    if (put == 0) throw IoError(ErrorKind::kDiskFull, IoError::kDiskFull, path_);
    data += put;
    n -= static_cast<size_t>(put);
  }
}

// Moving the end on leaves a hole wherever the file system makes them;
// room reserved there by Preallocate is given back.
void PosixWritableFile::AppendZeros(uint64_t n) {
  const off_t end = ::lseek(fd_, static_cast<off_t>(n), SEEK_CUR);
  if (end < 0) throw PosixError(path_, errno);
  if (RetryOnEintr([&] { return ::ftruncate(fd_, end); }) != 0) throw PosixError(path_, errno);
  const off_t start = end - static_cast<off_t>(n);
  // To the end of the block the hole ends in: a block cut by the end of the
  // file is freed too, not only zeroed.
  const off_t block = static_cast<off_t>(BlockSize());
  const off_t length = (end + block - 1) / block * block - start;
  const int rc = RetryOnEintr(
      [&] { return ::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, start, length); });
  // Without punching, the range still reads as zeros; it only takes room.
  if (rc != 0 && errno != EOPNOTSUPP && errno != ENOSYS) throw PosixError(path_, errno);
}

void PosixWritableFile::Preallocate(uint64_t size) {
  if (size == 0) return;
  const int rc = RetryOnEintr(
      [&] { return ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)); });
  if (rc != 0 && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) {
    throw PosixError(path_, errno);
  }
}

uint64_t PosixWritableFile::BlockSize() const {
  struct stat st;
  // A power of two from 512 bytes to 1 MiB; anything else is no block.
  if (::fstat(fd_, &st) != 0 || st.st_blksize < 512 || st.st_blksize > (1 << 20) ||
      (st.st_blksize & (st.st_blksize - 1)) != 0) {
    return WritableFile::BlockSize();
  }
  return static_cast<uint64_t>(st.st_blksize);
}

void PosixWritableFile::Sync() {
  if (::fsync(fd_) != 0) throw PosixError(path_, errno);
}

void PosixWritableFile::Close() {
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) throw PosixError(path_, errno);
}

}  // namespace tresoria::posix
