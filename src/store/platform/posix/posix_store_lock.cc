// The store held by one process: flock on the store folder and its parent.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/base/paths.h"
#include "store/platform/posix/posix_env.h"
#include "store/platform/posix/posix_error.h"
#include "store/platform/posix/posix_file.h"

namespace tresoria {

using namespace posix;

namespace {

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

class PosixMarkLock final : public StoreLock {
 public:
  explicit PosixMarkLock(int fd) : fd_(fd) {}
  ~PosixMarkLock() override { ::close(fd_); }

 private:
  int fd_;
};

// flock on an open folder; false when another process holds it and we do
// not wait. Closes `fd` on failure.
bool FlockFolder(int fd, bool wait, const std::string& path) {
  if (RetryOnEintr([&] { return ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)); }) == 0) return true;
  const int err = errno;
  ::close(fd);
  if (err == EWOULDBLOCK) return false;
  throw PosixError(path, err);
}

bool SameFolder(int fd, const std::string& path) {
  struct stat held, named;
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && IdOf(held) == IdOf(named);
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

std::unique_ptr<StoreLock> PosixEnv::MarkFile(const std::string& path, bool alone) {
  // Not blocking, so that a FIFO planted at the name cannot hang the open.
  int fd = OpenRetrying(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) throw PosixError(path, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw NotRegularFile(path);
  }
  if (RetryOnEintr([&] { return ::flock(fd, (alone ? LOCK_EX : LOCK_SH) | LOCK_NB); }) == 0) {
    return std::make_unique<PosixMarkLock>(fd);
  }
  const int err = errno;
  ::close(fd);
  if (err == EWOULDBLOCK) return nullptr;
  throw PosixError(path, err);
}

}  // namespace tresoria
