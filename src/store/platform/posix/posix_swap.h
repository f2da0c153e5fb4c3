#ifndef TRESORIA_STORE_PLATFORM_POSIX_POSIX_SWAP_H_
#define TRESORIA_STORE_PLATFORM_POSIX_POSIX_SWAP_H_

#include <sys/stat.h>

#include <functional>
#include <string>

namespace tresoria {

// The file a copy was read from, held open to the swap.
struct HeldOriginal {
  int fd = -1;
  struct stat opened {};  // as it was when opened
  bool leased = false;    // a read lease was taken on it (TakeReadLease)
};

// Takes a read lease on `fd` and keeps it: the kernel grants it only while
// no one holds the file open for writing, and breaks it at the next open for
// writing or truncate. Returns false where it was refused for that reason;
// where the platform cannot lease the file (not ours, a file system without
// leases), true with *leased false.
bool TakeReadLease(int fd, bool* leased);

// Puts `work` in the place of `target` (both in the folder `dfd`, `to` being
// the target's path for messages) only while `target` is still the held
// file, unchanged, with its lease unbroken. With an exchange, the file
// swapped out is checked after it and exchanged back if it changed in
// between; without one (`exchange` false, or a file system that has none),
// the original is first moved to a second working name made from `work`'s,
// checked there, and our copy linked in its place, so that a new version
// saved meanwhile is never overwritten. Returns false: the original then
// stands under `work`. Throws kBusy when the file changed, with both files
// where they were. `meddle`, where set, runs after the first look at the
// target, before the exchange or the move aside (a test's other program).
bool SwapChecked(int dfd, const std::string& work, const std::string& target, const std::string& to,
                 const HeldOriginal& held, bool exchange,
                 const std::function<void()>& meddle = nullptr);

// The second name the swap without an exchange holds the original under.
std::string HoldingName(const std::string& work);

}  // namespace tresoria

#endif  // TRESORIA_STORE_PLATFORM_POSIX_POSIX_SWAP_H_
