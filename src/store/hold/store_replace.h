#ifndef TRESORIA_STORE_HOLD_STORE_REPLACE_H_
#define TRESORIA_STORE_HOLD_STORE_REPLACE_H_

#include <memory>
#include <string>

#include "store/hold/context.h"
#include "store/hold/replace_steps.h"

namespace tresoria {

// Replaces one of the store's own files (`target`, in the store folder) in
// one atomic step, as ReplaceSteps says. A target that is another name of a
// user's file, or another account's, is refused (SharedStoreFile). The store
// folder is swept at every start, so its working files need no record.
// REQUIRES: the store is held (`held`); `target` lies in the store folder.
void ReplaceStoreFile(const StoreGuard& held, const std::string& target,
                      std::unique_ptr<ReadableFile> source, const ReplaceSteps& steps);

}  // namespace tresoria

#endif  // TRESORIA_STORE_HOLD_STORE_REPLACE_H_
