#ifndef TRESORIA_STORE_HOLD_IN_FLIGHT_H_
#define TRESORIA_STORE_HOLD_IN_FLIGHT_H_

#include <string>
#include <utility>
#include <vector>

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

// The same for several working files at once, in one rewrite: each given
// as its folder and prefix; returns their lines, in order.
// `alsoAdd` are further lines for the same rewrite (ListingInFlight).
std::vector<std::string> RecordManyInFlight(
    const StoreGuard& held, const std::vector<std::pair<std::string, std::string>>& working,
    const std::vector<std::string>& alsoAdd = {});

// A batch's index lines under way: the record line that says index line
// `line`, naming the file `file`, is being added or dropped. While it is on
// the record a kill may leave that line listing a plain file; the next start
// (FinishListing) drops it where the file is plain. The sweep keeps such
// lines for it.
std::string ListingInFlight(const std::string& line, const std::string& file);
struct InFlightListing {
  std::string record;  // the record's line, for ClearManyInFlight
  std::string line;
  std::string file;
};
std::vector<InFlightListing> ListingsInFlight(const StoreGuard& held);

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

// The same for several lines in one rewrite, which also adds `alsoAdd`
// (lines of swaps not on the record yet); returns the new lines of `swaps`,
// in order.
std::vector<std::string> UpdateManyInFlight(
    const StoreGuard& held, const std::vector<std::pair<std::string, SwapRecord>>& swaps,
    const std::vector<std::string>& alsoAdd = {});

// Drops the line once its working files are gone; the other lines stay.
void ClearInFlight(const StoreGuard& held, const std::string& line);
void ClearManyInFlight(const StoreGuard& held, const std::vector<std::string>& lines);

// Removes every working file the record names (only names that are working
// files' names), then empties it. Its cost follows the record, not the vault.
void SweepInFlight(const StoreGuard& held);

}  // namespace tresoria

#endif  // TRESORIA_STORE_HOLD_IN_FLIGHT_H_
