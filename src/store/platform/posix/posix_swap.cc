#include "store/platform/posix/posix_swap.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "store/base/io_error.h"
#include "store/platform/env.h"
#include "store/platform/posix/posix_error.h"

namespace tresoria {
namespace {

[[noreturn]] void ThrowBusy(const std::string& path) {
  throw IoError::Other(ErrorKind::kBusy, kSharingViolationNumber, path);
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the held file is still as it was opened, with no writer since its
// lease was taken. An exchange moves the change time itself, so after one
// only the rest is compared.
bool StillAsRead(const HeldOriginal& held, bool changeTime, const std::string& path) {
  if (held.leased && ::fcntl(held.fd, F_GETLEASE) != F_RDLCK) return false;
  struct stat now;
  if (::fstat(held.fd, &now) != 0) throw PosixError(path, errno);
  const struct stat& was = held.opened;
  return now.st_ino == was.st_ino && now.st_dev == was.st_dev && now.st_size == was.st_size &&
         SameTime(now.st_mtim, was.st_mtim) &&
         (!changeTime || SameTime(now.st_ctim, was.st_ctim)) && now.st_nlink == was.st_nlink &&
         now.st_mode == was.st_mode && now.st_uid == was.st_uid && now.st_gid == was.st_gid;
}

// Whether `name` in the folder is the held file itself.
bool IsHeld(int dfd, const std::string& name, const HeldOriginal& held, const std::string& to) {
  struct stat st;
  if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    throw PosixError(to, errno);
  }
  return st.st_ino == held.opened.st_ino && st.st_dev == held.opened.st_dev;
}

bool Exchange(int dfd, const std::string& a, const std::string& b) {
  return ::renameat2(dfd, a.c_str(), dfd, b.c_str(), RENAME_EXCHANGE) == 0;
}

// Without an exchange: the original goes to a name of its own, is checked
// there, and our copy takes its name by a link, which never replaces what an
// editor may have saved there meanwhile.
bool SwapByLinks(int dfd, const std::string& work, const std::string& target, const std::string& to,
                 const HeldOriginal& held) {
  const std::string hold = HoldingName(work);
  if (::renameat2(dfd, target.c_str(), dfd, hold.c_str(), RENAME_NOREPLACE) != 0 &&
      (errno != EINVAL || ::renameat(dfd, target.c_str(), dfd, hold.c_str()) != 0)) {
    throw PosixError(to, errno);
  }
  if (!IsHeld(dfd, hold, held, to) || !StillAsRead(held, /*changeTime=*/false, to)) {
    // Another version came in before the move: it goes back where it was,
    // unless yet another took the name meanwhile, when it stays where it is
    // for the next start to find.
    if (::linkat(dfd, hold.c_str(), dfd, target.c_str(), 0) == 0) ::unlinkat(dfd, hold.c_str(), 0);
    ThrowBusy(to);
  }
  if (::linkat(dfd, work.c_str(), dfd, target.c_str(), 0) != 0) {
    const int err = errno;
    if (err == EEXIST) {
      // Saved while the name stood empty: the newer version stays, and the
      // original, which its save replaced, goes as the save meant it to.
      ::unlinkat(dfd, hold.c_str(), 0);
      ThrowBusy(to);
    }
    // No links on this file system: a rename, which a save in the moment
    // since the move would lose to.
    if (::renameat2(dfd, work.c_str(), dfd, target.c_str(), RENAME_NOREPLACE) != 0 &&
        (errno != EINVAL || ::renameat(dfd, work.c_str(), dfd, target.c_str()) != 0)) {
      const int rerr = errno;
      ::renameat(dfd, hold.c_str(), dfd, target.c_str());
      throw PosixError(to, rerr);
    }
  }
  // The original under the working name, for the caller to remove; our copy
  // keeps the target's name.
  if (::renameat(dfd, hold.c_str(), dfd, work.c_str()) != 0) throw PosixError(to, errno);
  return false;
}

}  // namespace

std::string HoldingName(const std::string& work) {
  // The same prefix and suffix, another tag: the record that names the
  // working file names this one too.
  const size_t dot = work.rfind('.');
  if (dot == std::string::npos || dot < 6) return work + ".held";
  return work.substr(0, dot - 6) + "HELD00" + work.substr(dot);
}

bool TakeReadLease(int fd, bool* leased) {
  *leased = false;
  // A broken lease is told by a signal, SIGIO unless set otherwise, which
  // would end the program: one that is ignored unless handled stands in, and
  // the break is read back from the lease itself.
  ::fcntl(fd, F_SETSIG, SIGURG);
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    *leased = true;
    return true;
  }
  // EACCES, EINVAL: not the owner, or a file system without leases; we
  // cannot tell, and let the file pass.
  return errno != EAGAIN;
}

bool SwapChecked(int dfd, const std::string& work, const std::string& target, const std::string& to,
                 const HeldOriginal& held, bool exchange, const std::function<void()>& meddle) {
  if (!IsHeld(dfd, target, held, to) || !StillAsRead(held, /*changeTime=*/true, to)) ThrowBusy(to);
  if (meddle) meddle();
  if (!exchange) return SwapByLinks(dfd, work, target, to, held);
  if (!Exchange(dfd, work, target)) {
    if (errno != EINVAL && errno != ENOSYS) throw PosixError(to, errno);
    return SwapByLinks(dfd, work, target, to, held);
  }
  // What was swapped out now stands under the working name: the very file
  // that was read, as it was read.
  if (!IsHeld(dfd, work, held, to) || !StillAsRead(held, /*changeTime=*/false, to)) {
    if (!Exchange(dfd, work, target)) throw PosixError(to, errno);
    ThrowBusy(to);
  }
  return false;
}

}  // namespace tresoria
