#ifndef TRESORIA_STORE_IN_FLIGHT_H_
#define TRESORIA_STORE_IN_FLIGHT_H_

#include <string>

#include "store/context.h"

namespace tresoria {

// The record, in the store directory, of the working files being made beside
// the user's files: a kill leaves them where no sweep of the store directory
// looks, so each is named here (as its folder and the first part of its name)
// and synced before it is created, and the next start removes it. The store
// is held (`held`) while a record is written, read or cleared.

// A fresh first part of a working file's name: the prefix and a random tag,
// so that the record names this run's file and no one else's.
std::string NewWorkFilePrefix();

// Records that working files starting with `namePrefix` may come to stand
// in `folder` (an absolute path), beside the lines of other operations and
// other windows, and returns the line for ClearInFlight.
std::string RecordInFlight(const StoreGuard& held, const std::string& folder,
                           const std::string& namePrefix);

// Drops the line once its working files are gone; the other lines stay.
void ClearInFlight(const StoreGuard& held, const std::string& line);

// Removes every working file the record names (only names that are working
// files' names), then empties it. Its cost follows the record, not the vault.
void SweepInFlight(const StoreGuard& held);

}  // namespace tresoria

#endif  // TRESORIA_STORE_IN_FLIGHT_H_
