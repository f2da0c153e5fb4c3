// The calls relative to an open folder, which keep working on the folder a
// lock began in whatever is renamed above it.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <utility>

#include "store/base/paths.h"
#include "store/platform/posix/posix_env.h"
#include "store/platform/posix/posix_error.h"
#include "store/platform/posix/posix_file.h"
#include "store/platform/posix/posix_metadata.h"
#include "store/platform/posix/posix_swap.h"
#include "store/platform/system.h"

namespace tresoria {

using namespace posix;

namespace {

// Holds the open directory descriptor for the folder's whole life and closes it on destruction.
// Every call relative to the folder therefore resolves names in the directory that was opened, not
// in whatever its path names later.
class PosixFolder final : public Folder {
 public:
  PosixFolder(int fd, std::string path, FileId id) : Folder(std::move(path), id), fd_(fd) {}
  ~PosixFolder() override { ::close(fd_); }
  std::intptr_t NativeHandle() const override { return fd_; }

 private:
  int fd_;
};

// Joins the folder's path and a name to name an entry in errors and in the swap. The system calls
// themselves take the descriptor and the bare name.
std::string In(const Folder& folder, const std::string& name) {
  return JoinPath(folder.path(), name);
}

// The identity comes from a stat of the open descriptor, so it belongs to the directory actually
// opened.
std::unique_ptr<Folder> FolderOf(int fd, const std::string& path) {
  return std::make_unique<PosixFolder>(fd, path, IdOf(StatOrClose(fd, path)));
}

}  // namespace

namespace posix {

// Tries up to 100 random names. O_EXCL makes a taken name fail with EEXIST, which moves on to the
// next try, while any other error stops at once. On success, *name gets the bare name relative to
// dirFd, and the file's path is that name joined to dir, or the bare name when dir is empty.
std::unique_ptr<WritableFile> CreateUniqueAt(int dirFd, const std::string& dir,
                                             const std::string& prefix, const std::string& suffix,
                                             mode_t mode, std::string* name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = prefix + RandomTag() + suffix;
    const std::string path = dir.empty() ? candidate : JoinPath(dir, candidate);
    const int fd = RetryOnEintr([&] {
      return ::openat(dirFd, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      kOwnerOnlyFile);
    });
    if (fd < 0) {
      if (errno == EEXIST) continue;
      throw PosixError(path, errno);
    }
    auto file = std::make_unique<PosixWritableFile>(fd, path);
    try {
      // Born with the folder's default ACL, which could let another account
      // read what is written here: it goes before the first byte does.
      DropInheritedAcl(fd, path);
      if (mode != kOwnerOnlyFile) SetModeOf(fd, mode, path);
    } catch (...) {
      // The file is closed before its name is removed. A failed unlink goes unreported, so the
      // caller sees the error from the ACL or mode step.
      file.reset();
      ::unlinkat(dirFd, candidate.c_str(), 0);
      throw;
    }
    *name = candidate;
    return file;
  }
  // After 100 collisions, the error names the pattern without its random part: prefix "x" and
  // suffix ".tmp" in dir "d" give "d/x.tmp" with EEXIST.
  const std::string pattern = prefix + suffix;
  throw PosixError(dir.empty() ? pattern : JoinPath(dir, pattern), EEXIST);
}

// Takes ownership of fd: fdopendir hands it to the DIR and closedir closes it, and if fdopendir
// fails it is closed here. errno is cleared first because readdir returns null both at the end and
// on an error, and only errno tells the two apart.
std::vector<std::string> NamesIn(int fd, const std::string& path) {
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    const int err = errno;
    ::close(fd);
    throw PosixError(path, err);
  }
  std::vector<std::string> names;
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  const int err = errno;
  ::closedir(d);
  if (err != 0) throw PosixError(path, err);
  return names;
}

}  // namespace posix

// An empty dir opens the current directory, but the folder keeps the empty string as its path.
std::unique_ptr<Folder> PosixEnv::OpenFolder(const std::string& dir) {
  const std::string path = dir.empty() ? "." : dir;
  int fd = OpenRetrying(path.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) throw PosixError(path, errno);
  return FolderOf(fd, dir);
}

// Accepts absolute paths only. A symlink, a missing component, a non-directory, "." or ".."
// anywhere on the way is reported as not found. Repeated slashes give empty steps that are
// skipped, so "/a//b/" opens a, then b.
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
    const int next = RetryOnEintr([&] {
      return ::openat(fd, step.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
    // errno is saved before close can change it. The previous descriptor is closed whether or not
    // the step opened, so only the newest one stays open.
    const int err = errno;
    ::close(fd);
    if (next < 0) {
      if (err == ELOOP || err == ENOTDIR || err == ENOENT) throw notFound();
      throw PosixError(dir, err);
    }
    fd = next;
  }
  return FolderOf(fd, dir);
}

std::vector<std::string> PosixEnv::ListIn(Folder& folder) {
  // Reopens "." through the folder's descriptor, because NamesIn closes the descriptor it is given
  // and the folder's own must stay open.
  const int fd = ::openat(Fd(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw PosixError(folder.path(), errno);
  return NamesIn(fd, folder.path());
}

bool PosixEnv::StatIn(Folder& folder, const std::string& name, FileInfo* info) {
  struct stat st;
  // A symlink is reported as itself rather than its target, and a missing name returns false
  // instead of throwing.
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
  return CreateUniqueAt(Fd(folder), folder.path(), prefix, suffix, NewFileMode(access), name);
}

bool PosixEnv::ReplaceIn(Folder& folder, const std::string& work, const std::string& target,
                         ReadableFile* expected) {
  const int dfd = Fd(folder);
  const std::string to = In(folder, target);
  // Without an expected original, the work file is renamed over the target unconditionally,
  // replacing whatever is there.
  if (expected == nullptr) {
    if (::renameat(dfd, work.c_str(), dfd, target.c_str()) != 0) throw PosixError(to, errno);
    return true;
  }
  // With one, the swap gets the original's descriptor, its stat as opened and, for this platform's
  // own files, whether a read lease is held. The one-shot beforeExchange_ hook is handed over and
  // cleared only when the target is meddledName_.
  HeldOriginal held;
  held.fd = Fd(*expected);
  held.opened = OpenedStat(*expected);
  if (auto* ours = dynamic_cast<PosixReadableFile*>(expected)) held.leased = ours->leased();
  std::function<void()> meddle;
  if (beforeExchange_ && target == meddledName_) meddle = std::exchange(beforeExchange_, nullptr);
  return SwapChecked(dfd, work, target, to, held, exchange_, meddle);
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

}  // namespace tresoria
