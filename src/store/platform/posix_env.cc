#include "store/platform/posix_env.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <random>
#include <string_view>

#include "store/paths.h"
#include "store/platform/posix_error.h"
#include "store/platform/posix_flags.h"
#include "store/platform/posix_mark.h"
#include "store/platform/posix_metadata.h"
#include "store/platform/posix_swap.h"

namespace tresoria {
namespace {

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kReadBits = S_IRUSR | S_IRGRP | S_IROTH;
constexpr mode_t kOwnerOnlyFile = 0600;
constexpr mode_t kOwnerOnlyDir = 0700;
constexpr mode_t kDefaultDir = 0755;

const char kMarkXattr[] = "user.tresoria.locked";
const char kDosAttribXattr[] = "user.DOSATTRIB";
const char kDosHiddenReadOnly[] = "0x3";
constexpr mode_t kSetIdBits = S_ISUID | S_ISGID;

// The attributes that say "locked": set anew when locking, never carried.
bool IsLockedStateXattr(std::string_view name) {
  return name == kMarkXattr || name == kDosAttribXattr;
}
bool CarryEvery(std::string_view) { return false; }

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
  info.ownedByUser = st.st_uid == OurUid();
  info.modifiedNs = Nanoseconds(st.st_mtim);
  info.changedNs = Nanoseconds(st.st_ctim);
  info.foreignOwner = S_ISREG(st.st_mode) && IsForeignOwner(st);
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

struct stat StatOf(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) throw PosixError("", errno);
  return st;
}

void SetModeOf(int fd, mode_t mode, const std::string& path) {
  if (::fchmod(fd, mode) != 0) throw PosixError(path, errno);
}

class PosixReadableFile final : public ReadableFile {
 public:
  PosixReadableFile(int fd, std::string path, const struct stat& st)
      : fd_(fd), path_(std::move(path)), st_(st), info_(InfoFromStat(st)) {}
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
  // As it was opened: reading it since may have moved its access time.
  const struct stat& opened() const { return st_; }
  // A read lease is held on it (RefuseIfOpenForWriting).
  bool leased() const { return leased_; }
  void set_leased(bool leased) { leased_ = leased; }

 private:
  int fd_;
  std::string path_;
  struct stat st_;
  FileInfo info_;
  bool leased_ = false;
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

  // Moving the end on leaves a hole wherever the file system makes them;
  // room reserved there by Preallocate is given back.
  void AppendZeros(uint64_t n) override {
    const off_t end = ::lseek(fd_, static_cast<off_t>(n), SEEK_CUR);
    if (end < 0) throw PosixError(path_, errno);
    int rc;
    do {
      rc = ::ftruncate(fd_, end);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) throw PosixError(path_, errno);
    const off_t start = end - static_cast<off_t>(n);
    // To the end of the block the hole ends in: a block cut by the end of the
    // file is freed too, not only zeroed.
    const off_t block = static_cast<off_t>(BlockSize());
    const off_t length = (end + block - 1) / block * block - start;
    do {
      rc = ::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, start, length);
    } while (rc != 0 && errno == EINTR);
    // Without punching, the range still reads as zeros; it only takes room.
    if (rc != 0 && errno != EOPNOTSUPP && errno != ENOSYS) throw PosixError(path_, errno);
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

  uint64_t BlockSize() const override {
    struct stat st;
    // A power of two from 512 bytes to 1 MiB; anything else is no block.
    if (::fstat(fd_, &st) != 0 || st.st_blksize < 512 || st.st_blksize > (1 << 20) ||
        (st.st_blksize & (st.st_blksize - 1)) != 0) {
      return WritableFile::BlockSize();
    }
    return static_cast<uint64_t>(st.st_blksize);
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

// The file as it was opened, where it is ours; else as it is now.
struct stat OpenedStat(ReadableFile& f) {
  if (auto* ours = dynamic_cast<PosixReadableFile*>(&f)) return ours->opened();
  return StatOf(Fd(f));
}

void SetTimes(int fd, const struct timespec& atime, const struct timespec& mtime) {
  const struct timespec times[2] = {atime, mtime};
  if (::futimens(fd, times) != 0) throw PosixError("", errno);
}

// The value of xattr `name`, nullopt when the file has none; a value longer
// than `max` reads as none too, and sets *tooLong when given. Bounded, unlike
// ReadSized in posix_metadata.cc, so that a hostile value costs no more than `max`.
std::optional<std::string> XattrOf(int fd, const char* name, size_t max, bool* tooLong = nullptr) {
  std::string buf(max, '\0');
  const ssize_t got = ::fgetxattr(fd, name, buf.data(), buf.size());
  if (got < 0) {
    if (errno == ERANGE && tooLong != nullptr) *tooLong = true;
    if (errno == ERANGE || errno == ENODATA) return std::nullopt;
    throw PosixError("", errno);
  }
  buf.resize(static_cast<size_t>(got));
  return buf;
}

// The record of the mark the open file bears, where it holds a valid one.
std::optional<MarkRecord> RecordOf(int fd) {
  // Longer than any record of ours, or gone: no record to trust.
  const std::optional<std::string> value = XattrOf(fd, kMarkXattr, kMaxMarkRecord);
  if (!value) return std::nullopt;
  return ParseMarkRecord(*value);
}

class PosixFolder final : public Folder {
 public:
  PosixFolder(int fd, std::string path, FileId id) : Folder(std::move(path), id), fd_(fd) {}
  ~PosixFolder() override { ::close(fd_); }
  std::intptr_t NativeHandle() const override { return fd_; }

 private:
  int fd_;
};

class PosixStoreLock final : public StoreLock {
 public:
  PosixStoreLock(int parent, int dir) : parent_(parent), dir_(dir) {}
  // Closing the descriptors lets go of the flocks.
  ~PosixStoreLock() override {
    ::close(dir_);
    ::close(parent_);
  }

 private:
  int parent_;
  int dir_;
};

int Fd(const Folder& f) { return static_cast<int>(f.NativeHandle()); }

std::string In(const Folder& folder, const std::string& name) {
  return JoinPath(folder.path(), name);
}

[[noreturn]] void ThrowBusy(const std::string& path) {
  throw IoError::Other(ErrorKind::kBusy, kSharingViolationNumber, path);
}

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

namespace {

// Opens a file that must be a regular one: a FIFO or a device does not block
// the open, and (with `noFollow`) a link at the name is not followed.
// Anything but a regular file (or a folder, which the callers refuse as
// before) is refused.
int OpenRegular(const std::string& path, int flags, mode_t mode, struct stat* st,
                bool noFollow = true) {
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

}  // namespace

std::unique_ptr<ReadableFile> PosixEnv::OpenForReading(const std::string& path) {
  struct stat st;
  // Read without moving the access time where the file is ours: a copy
  // that fails must leave the file as it was.
  int fd;
  try {
    fd = OpenRegular(path, O_RDONLY | O_NOATIME, 0, &st);
  } catch (const IoError& e) {
    if (!e.IsAccessDenied()) throw;
    fd = OpenRegular(path, O_RDONLY, 0, &st);
  }
  if (S_ISDIR(st.st_mode)) {  // a folder opened as a file
    ::close(fd);
    throw PosixError(path, EISDIR);
  }
  return std::make_unique<PosixReadableFile>(fd, path, st);
}

std::unique_ptr<ReadableFile> PosixEnv::OpenForReadWrite(const std::string& path) {
  struct stat st;
  // Only a file to lock is opened so; locking refuses a link with a reason of
  // its own once it has the file open.
  const int fd = OpenRegular(path, O_RDWR, 0, &st, /*noFollow=*/false);
  RefuseReadOnly(fd, st, path);
  return std::make_unique<PosixReadableFile>(fd, path, st);
}

std::unique_ptr<WritableFile> PosixEnv::CreateOrTruncate(const std::string& path) {
  // Open without truncating first, so a read-only file is refused before it
  // loses its content.
  struct stat st;
  const int fd = OpenRegular(path, O_WRONLY | O_CREAT, kOwnerOnlyFile, &st);
  RefuseReadOnly(fd, st, path);
  // Truncating another name of a user's file, or another account's file,
  // would lose what is in it.
  if (st.st_nlink > 1 || st.st_uid != OurUid()) {
    ::close(fd);
    throw SharedStoreFile(path);
  }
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

// The owner goes first (a change of owner drops a file's capabilities, which
// the xattrs then bring back), the xattrs before the mode (changing them needs
// the write access that the mode takes away), the times last.
void PosixEnv::SetLocked(ReadableFile& plain, WritableFile& work, const LockNotes& notes) {
  const int fd = Fd(work);
  const struct stat st = OpenedStat(plain);
  KeepOwner(fd, st);
  CopyXattrs(Fd(plain), fd, IsLockedStateXattr);
  MarkRecord record{st.st_mode & 07777, st.st_uid, st.st_gid, st.st_atim, st.st_mtim, {}};
  record.hiddenLineTheirs = notes.hiddenLineTheirs;
  // DOS attributes of the file's own wait in the record, under the locked
  // state's value; one too long to keep is not overwritten and lost.
  bool tooLong = false;
  record.dosAttrib = XattrOf(Fd(plain), kDosAttribXattr, kMaxDosAttrib, &tooLong);
  if (tooLong) {
    throw Refusal("This file's DOS attributes (user.DOSATTRIB) are too long for the Vault to keep");
  }
  const std::string mark = FormatMarkRecord(record);
  if (::fsetxattr(fd, kMarkXattr, mark.data(), mark.size(), 0) != 0 ||
      ::fsetxattr(fd, kDosAttribXattr, kDosHiddenReadOnly, sizeof kDosHiddenReadOnly - 1, 0) != 0) {
    const int err = errno;
    if (err == ENOSPC || err == E2BIG) throw NoRoomForAttributes();
    throw PosixError("", err);
  }
  // Some file systems take the call and drop the value.
  if (XattrOf(fd, kMarkXattr, kMaxMarkRecord) != mark) throw PosixError("", ENOTSUP);
  // The set-id bits wait in the record: scrambled bytes are no program.
  SetModeOf(fd, st.st_mode & ~(kWriteBits | kSetIdBits) & 07777, "");
  // Its content changed now, so the modification time stays the lock's.
  SetTimes(fd, st.st_atim, {0, UTIME_OMIT});
}

LockNotes PosixEnv::NotesOf(ReadableFile& locked) {
  const std::optional<MarkRecord> record = RecordOf(Fd(locked));
  return {.hiddenLineTheirs = record && record->hiddenLineTheirs};
}

void PosixEnv::SetUnlocked(ReadableFile& locked, WritableFile& work) {
  const int fd = Fd(work);
  const struct stat st = OpenedStat(locked);
  KeepOwner(fd, st);
  CopyXattrs(Fd(locked), fd, IsLockedStateXattr);
  const std::optional<MarkRecord> record = RecordOf(Fd(locked));
  if (!record) {
    // A mark without a record (or a garbled one): write access given back as
    // Wine's "attrib -r" does, a write bit for each read bit, less the umask.
    const mode_t mode = st.st_mode & 07777 & ~kSetIdBits;
    SetModeOf(fd, mode | (((mode & kReadBits) >> 1) & ~static_cast<mode_t>(umask_)), "");
    return;
  }
  mode_t mode = record->mode;
  // Set-id bits only with the owner and group they belonged to, as cp does.
  if (st.st_uid != record->uid || st.st_gid != record->gid) mode &= ~kSetIdBits;
  if (record->dosAttrib && ::fsetxattr(fd, kDosAttribXattr, record->dosAttrib->data(),
                                       record->dosAttrib->size(), 0) != 0) {
    throw PosixError("", errno);
  }
  SetModeOf(fd, mode, "");
  SetTimes(fd, record->atime, record->mtime);
}

void PosixEnv::KeepAttributes(ReadableFile& original, WritableFile& work) {
  const int fd = Fd(work);
  const struct stat st = OpenedStat(original);
  KeepOwner(fd, st);
  CopyXattrs(Fd(original), fd, CarryEvery);
  SetModeOf(fd, st.st_mode & 07777, "");
}

void PosixEnv::KeepFlags(ReadableFile& original, WritableFile& work) {
  KeepFileFlags(Fd(original), Fd(work));
}

bool PosixEnv::IsHidden(ReadableFile& file) {
  // The text form Wine writes and reads: "0x" and the attributes in hex.
  char value[32];
  const ssize_t got = ::fgetxattr(Fd(file), kDosAttribXattr, value, sizeof value - 1);
  if (got < 0) {
    // No such attribute, or no room for one on this file system: not hidden.
    if (errno == ENODATA || errno == ENOTSUP || errno == ERANGE) return false;
    throw PosixError("", errno);
  }
  value[got] = '\0';
  if (got < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return false;
  constexpr unsigned long kHidden = 0x2;
  return (std::strtoul(value + 2, nullptr, 16) & kHidden) != 0;
}

std::string PosixEnv::HiddenListName() const { return ".hidden"; }

namespace {

// flock on an open folder; false when another process holds it and we do
// not wait. Closes `fd` on failure.
bool FlockFolder(int fd, bool wait, const std::string& path) {
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return true;
  const int err = errno;
  ::close(fd);
  if (err == EWOULDBLOCK) return false;
  throw PosixError(path, err);
}

bool SameFolder(int fd, const std::string& path) {
  struct stat held, named;
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

std::unique_ptr<StoreLock> PosixEnv::LockStore(const std::string& dir, bool wait) {
  // The folders themselves are locked, not a file in them: a lock file can be
  // removed and made anew while its lock is held. The store folder's parent
  // is held too, since a store folder moved away while one process works
  // would let the next make a new one at the path and go ahead at once.
  const std::string parent = DirName(dir).empty() ? "." : DirName(dir);
  int pfd = OpenRetrying(parent.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (pfd < 0) throw PosixError(parent, errno);
  if (!FlockFolder(pfd, wait, parent)) return nullptr;
  while (true) {
    int fd = OpenRetrying(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
    if (fd < 0) {
      const int err = errno;
      ::close(pfd);
      throw PosixError(dir, err);
    }
    if (!FlockFolder(fd, wait, dir)) {
      ::close(pfd);
      return nullptr;
    }
    // Moved or replaced while we waited: the lock held is not the store's.
    if (SameFolder(fd, dir)) return std::make_unique<PosixStoreLock>(pfd, fd);
    ::close(fd);
  }
}

namespace {

// Whether an absolute name holds nothing to resolve: no "." or ".." segment
// and no doubled "/". Most index lines are such, and are left as they are.
bool PlainAbsolute(const std::string& name) {
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '/' || i + 1 == name.size()) continue;
    const char next = name[i + 1];
    if (next == '/') return false;
    if (next == '.') {
      const size_t dots = i + 2 < name.size() && name[i + 2] == '.' ? 2 : 1;
      const size_t after = i + 1 + dots;
      if (after == name.size() || name[after] == '/') return false;
    }
  }
  return true;
}

// The kernel's ".." is the parent of where the path so far leads: lexical
// for a real folder, the target's parent for a link, and nothing at all
// after a file or a name that leads nowhere, whose rest stays as typed.
std::optional<std::string> ParentStepOf(const std::string& prefix) {
  struct stat st;
  if (::lstat(prefix.c_str(), &st) != 0) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return prefix;
  if (!S_ISLNK(st.st_mode)) return std::nullopt;
  char* real = ::realpath(prefix.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::string target = real;
  ::free(real);
  if (::stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return target;
}

}  // namespace

std::string PosixEnv::AbsoluteName(const std::string& name) {
  if (name.empty()) return name;
  if (name.front() == '/' && PlainAbsolute(name)) return name;
  std::string absolute = name;
  if (name.front() != '/') {
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf) == nullptr) throw PosixError(name, errno);
    absolute = JoinPath(buf, name);
  }
  return ResolveDots(absolute, PathStyle::kPosix, ParentStepOf);
}

std::unique_ptr<Folder> PosixEnv::OpenFolder(const std::string& dir) {
  const std::string path = dir.empty() ? "." : dir;
  int fd = OpenRetrying(path.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) throw PosixError(path, errno);
  const struct stat st = StatOrClose(fd, path);
  return std::make_unique<PosixFolder>(
      fd, dir, FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
}

std::unique_ptr<Folder> PosixEnv::OpenFolderStrictly(const std::string& dir) {
  const auto notFound = [&] { return IoError(ErrorKind::kNotFound, IoError::kFileNotFound, dir); };
  if (!dir.starts_with("/")) throw notFound();
  // Step by step from the root, no link followed on the way.
  int fd = OpenRetrying("/", O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) throw PosixError(dir, errno);
  size_t start = 1;
  while (start <= dir.size()) {
    size_t end = dir.find('/', start);
    if (end == std::string::npos) end = dir.size();
    const std::string step = dir.substr(start, end - start);
    start = end + 1;
    if (step.empty()) continue;
    if (step == "." || step == "..") {
      ::close(fd);
      throw notFound();
    }
    int next;
    do {
      next = ::openat(fd, step.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (next < 0 && errno == EINTR);
    const int err = errno;
    ::close(fd);
    if (next < 0) {
      if (err == ELOOP || err == ENOTDIR || err == ENOENT) throw notFound();
      throw PosixError(dir, err);
    }
    fd = next;
  }
  const struct stat st = StatOrClose(fd, dir);
  return std::make_unique<PosixFolder>(
      fd, dir, FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
}

std::vector<std::string> PosixEnv::ListIn(Folder& folder) {
  const int fd = ::openat(Fd(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw PosixError(folder.path(), errno);
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    const int err = errno;
    ::close(fd);
    throw PosixError(folder.path(), err);
  }
  std::vector<std::string> names;
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  const int err = errno;
  ::closedir(d);
  if (err != 0) throw PosixError(folder.path(), err);
  return names;
}

bool PosixEnv::StatIn(Folder& folder, const std::string& name, FileInfo* info) {
  struct stat st;
  if (::fstatat(Fd(folder), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    throw PosixError(In(folder, name), errno);
  }
  *info = InfoFromStat(st);
  return true;
}

std::unique_ptr<WritableFile> PosixEnv::CreateUniqueIn(Folder& folder, const std::string& prefix,
                                                       const std::string& suffix,
                                                       NewFileAccess access, std::string* name) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::mt19937 gen(seed());
  std::uniform_int_distribution<int> pick(0, sizeof(kChars) - 2);
  const mode_t mode = access == NewFileAccess::kOwnerOnly ? kOwnerOnlyFile : (0666 & ~umask_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = prefix;
    for (int i = 0; i < 6; ++i) candidate += kChars[pick(gen)];
    candidate += suffix;
    int fd;
    do {
      fd = ::openat(Fd(folder), candidate.c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnlyFile);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      const std::string path = In(folder, candidate);
      auto file = std::make_unique<PosixWritableFile>(fd, path);
      try {
        // Born with the folder's default ACL, which could let another account
        // read what is written here: it goes before the first byte does.
        DropInheritedAcl(fd, path);
        if (mode != kOwnerOnlyFile) SetModeOf(fd, mode, path);
      } catch (...) {
        file.reset();
        ::unlinkat(Fd(folder), candidate.c_str(), 0);
        throw;
      }
      *name = candidate;
      return file;
    }
    if (errno != EEXIST) throw PosixError(In(folder, candidate), errno);
  }
  throw PosixError(In(folder, prefix + suffix), EEXIST);
}

bool PosixEnv::ReplaceIn(Folder& folder, const std::string& work, const std::string& target,
                         ReadableFile* expected) {
  const int dfd = Fd(folder);
  const std::string to = In(folder, target);
  if (expected == nullptr) {
    if (::renameat(dfd, work.c_str(), dfd, target.c_str()) != 0) throw PosixError(to, errno);
    return true;
  }
  HeldOriginal held;
  held.fd = Fd(*expected);
  held.opened = OpenedStat(*expected);
  if (auto* ours = dynamic_cast<PosixReadableFile*>(expected)) held.leased = ours->leased();
  return SwapChecked(dfd, work, target, to, held, exchange_);
}

void PosixEnv::RemoveIn(Folder& folder, const std::string& name) {
  if (::unlinkat(Fd(folder), name.c_str(), 0) != 0) throw PosixError(In(folder, name), errno);
}

void PosixEnv::SyncFolder(Folder& folder) {
  // Some file systems cannot sync a directory; that is not a failure.
  if (::fsync(Fd(folder)) != 0 && errno != EINVAL && errno != ENOTSUP) {
    throw PosixError(folder.path(), errno);
  }
}

void PosixEnv::RefuseIfOpenForWriting(ReadableFile& file) {
  bool leased = false;
  if (!TakeReadLease(Fd(file), &leased)) ThrowBusy("");
  // Kept to the swap, which reads a break of it as a change.
  if (auto* ours = dynamic_cast<PosixReadableFile*>(&file)) ours->set_leased(leased);
}

FileInfo PosixEnv::InfoNow(ReadableFile& file) {
  struct stat st;
  if (::fstat(Fd(file), &st) != 0) throw PosixError("", errno);
  return InfoFromStat(st);
}

}  // namespace tresoria
