#ifndef TRESORIA_STORE_HOLD_IN_FLIGHT_H_
#define TRESORIA_STORE_HOLD_IN_FLIGHT_H_

#include <string>

#include "store/platform/file_info.h"

namespace tresoria {

// Declared, not included: a guard only passes through here.
class StoreGuard;

// The record, in the store directory, of the working files being made beside
// the user's files: a kill leaves them where no sweep of the store directory
// looks, so each is named here (as its folder and the first part of its name)
// and synced before it is created, and the next start removes it. The store
// is held (`held`) while a record is written, read or cleared.

// Records that working files starting with `namePrefix` may come to stand
// in `folder` (an absolute path), beside the lines of other operations and
// other windows, and returns the line for ClearInFlight.
std::string RecordInFlight(const StoreGuard& held, const std::string& folder,
                           const std::string& namePrefix);

// What the sweep must know once a working file may be swapped with the file
// it replaces: the name it replaces in its folder, which file is ours, and
// the original as it was read.
struct SwapRecord {
  std::string target;
  FileId ours;
  FileInfo original;
};

// Rewrites `line` to tell the sweep of the swap that follows, and returns
// the new line, for ClearInFlight. After a kill, the sweep then removes only
// our own copy, or the original as it was read once ours stands in its place;
// a file that is neither (changed since it was read, or another program's
// new version) is put back under `target` where ours stands there, and is
// otherwise left where it is.
std::string UpdateInFlight(const StoreGuard& held, const std::string& line, const SwapRecord& swap);

// Drops the line once its working files are gone; the other lines stay.
void ClearInFlight(const StoreGuard& held, const std::string& line);

// Removes every working file the record names (only names that are working
// files' names), then empties it. Its cost follows the record, not the vault.
void SweepInFlight(const StoreGuard& held);

}  // namespace tresoria

#endif  // TRESORIA_STORE_HOLD_IN_FLIGHT_H_
