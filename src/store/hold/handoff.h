#ifndef TRESORIA_STORE_HOLD_HANDOFF_H_
#define TRESORIA_STORE_HOLD_HANDOFF_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "store/hold/context.h"

namespace tresoria {

// Names handed from a process started with them (the file manager's "Open
// With", say) to a window of the same user that is open on the store. The
// channel is the folder "handoff" in the store folder, for its owner alone:
// each sender puts one file of names there (docs/sealing.md gives its bytes),
// made whole before it bears its name; a window takes them oldest first and
// removes each. No store hold is needed on either side: a window busy with a
// long add still takes names, and a sender never waits for it.

// The channel's folder.
std::string HandOffDir(const StorePaths& paths);

// What a window takes from the channel at one look at most: a hostile or
// spoilt channel must not flood it.
inline constexpr size_t kMostHandedFiles = 64;
inline constexpr size_t kMostHandedBytes = 4 << 20;
inline constexpr size_t kMostHandedNames = 100000;

// A window open on the store, for senders to find, from construction to
// destruction. Several windows may be open at once; each takes names.
class OpenWindowMark {
 public:
  // Makes the channel folder where it is missing (for its owner alone) and
  // marks this process as a window there. Throws where the channel cannot be
  // made or marked; a channel folder that is a link or another account's is
  // refused (Refusal).
  explicit OpenWindowMark(const StoreContext& ctx);
  ~OpenWindowMark();
  OpenWindowMark(const OpenWindowMark&) = delete;
  OpenWindowMark& operator=(const OpenWindowMark&) = delete;

 private:
  std::unique_ptr<StoreLock> mark_;
};

// Whether another process holds an OpenWindowMark on the store. Never throws:
// a channel that cannot be looked at has no window to hand to.
bool IsWindowOpen(const StoreContext& ctx);

// Puts `names` into the channel as one file: written under a working name,
// synced, then renamed to a name of its own that sorts after every earlier
// one. Throws on failure, leaving no working file where it can remove it.
// Names hold any bytes but NUL. REQUIRES: the channel folder exists (a
// window's mark made it).
void HandOffNames(const StoreContext& ctx, const std::vector<std::string>& names);

// The names handed so far, oldest file first, each file removed once read.
// Refuses, removing it unread, what is not a regular file of the user's
// with one name of its own, or is larger than kMostHandedBytes; a file
// whose bytes are not the format is removed and gives nothing; names that
// are empty or not absolute are dropped. Takes at most kMostHandedFiles
// files and kMostHandedNames names at a call; the rest wait for the next.
// A missing channel gives nothing; a failure to read or remove throws.
std::vector<std::string> TakeHandedNames(const StoreContext& ctx);

// The bytes of one handed file, and back; Parse returns false for bytes
// that are not the format (more than kMostHandedNames names included).
std::string FormatHandedNames(const std::vector<std::string>& names);
bool ParseHandedNames(const std::string& bytes, std::vector<std::string>* names);

}  // namespace tresoria

#endif  // TRESORIA_STORE_HOLD_HANDOFF_H_
