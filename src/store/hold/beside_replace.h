#ifndef TRESORIA_STORE_HOLD_BESIDE_REPLACE_H_
#define TRESORIA_STORE_HOLD_BESIDE_REPLACE_H_

#include <memory>
#include <string>

#include "store/hold/context.h"
#include "store/hold/replace_steps.h"

namespace tresoria {

// Replaces a file beside the user's (a locked or unlocked file, a folder's
// hidden list) in one atomic step, as ReplaceSteps says. The working file
// takes the source's file flags, and it is named in the in-flight record
// (in_flight.h) while it stands, so that a kill leaves nothing the next
// start does not sweep. REQUIRES: the store is held (`held`).
void ReplaceBeside(const StoreGuard& held, const std::string& target,
                   std::unique_ptr<ReadableFile> source, const ReplaceSteps& steps);
// The same in a folder the caller opened already (the target's own).
void ReplaceBeside(const StoreGuard& held, Folder& folder, const std::string& target,
                   std::unique_ptr<ReadableFile> source, const ReplaceSteps& steps);

}  // namespace tresoria

#endif  // TRESORIA_STORE_HOLD_BESIDE_REPLACE_H_
