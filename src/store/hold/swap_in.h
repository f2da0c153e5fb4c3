#ifndef TRESORIA_STORE_HOLD_SWAP_IN_H_
#define TRESORIA_STORE_HOLD_SWAP_IN_H_

#include <memory>
#include <string>

#include "store/hold/context.h"
#include "store/hold/replace_steps.h"

namespace tresoria {

// The one body of both replaces. Beside a user's file the working file must
// be on record for the next start's sweep while it stands; the store folder
// is swept at every start and needs none. Only the replace beside a user's
// file gives a journal.
class WorkFileJournal {
 public:
  virtual ~WorkFileJournal() = default;
  // Before the working file is created: its name will start with `prefix`.
  virtual void Creating(const std::string& prefix) = 0;
  // Before the swap: the working file `ours` is to take the place of
  // `target`, whose file was read as `original`.
  virtual void Swapping(const std::string& target, const FileId& ours,
                        const FileInfo& original) = 0;
  // The working files are gone; `quietly` on the way out of a failure,
  // which is the one to report.
  virtual void Cleared(bool quietly) = 0;
};

// The steps of ReplaceSteps in `folder`, the target's own. REQUIRES: the
// store is held; `journal` is null only in the store folder.
void SwapIn(const StoreGuard& held, Folder& folder, const std::string& target,
            std::unique_ptr<ReadableFile> source, const ReplaceSteps& steps,
            WorkFileJournal* journal);

}  // namespace tresoria

#endif  // TRESORIA_STORE_HOLD_SWAP_IN_H_
