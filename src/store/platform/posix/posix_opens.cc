// The calls that take a path: stat, folders, and the opens of the store's
// own files and of a file to lock.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "store/platform/posix/posix_env.h"
#include "store/platform/posix/posix_error.h"
#include "store/platform/posix/posix_file.h"
#include "store/platform/posix/posix_metadata.h"

namespace tresoria {

using namespace posix;

namespace {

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

}  // namespace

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
  const int fd = OpenRetrying(dir.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) throw PosixError(dir, errno);
  return NamesIn(fd, dir);
}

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
  const std::string base = dir.empty() ? "" : (dir.back() == '/' ? dir : dir + "/");
  std::string name;
  auto file = CreateUniqueAt(AT_FDCWD, "", base + prefix, suffix, NewFileMode(access), &name);
  *path = name;
  return file;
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

FileInfo PosixEnv::InfoNow(ReadableFile& file) {
  return InfoFromStat(StatOf(Fd(file), PathOf(file)));
}

}  // namespace tresoria
