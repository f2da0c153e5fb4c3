#ifndef TRESORIA_STORE_HOLD_REPLACE_GROUP_H_
#define TRESORIA_STORE_HOLD_REPLACE_GROUP_H_

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/hold/context.h"
#include "store/hold/replace_steps.h"

namespace tresoria {

// Several replaces beside the user's files (one step of a batch), each as
// ReplaceBeside makes it, with the in-flight record written once per stage
// instead of once per file and each folder synced once:
//  1. Plan() each file's working file, then RecordPlanned(): all on the
//     record before any is made;
//  2. Make() each: created, produced, finished and synced, its source kept
//     open (the guard against writers holds to its swap);
//  3. NoteSwaps(): every swap on the record at once;
//  4. Swap() each, then Finish(): each folder synced, the record cleared.
// A failure in Make() or Swap() stops only its own file, leaving it as a
// single replace would; a kill anywhere leaves each file for the next
// start's sweep as a single replace would. REQUIRES: the store is held
// (`held`) and every folder given outlives the group.
class ReplaceGroup {
 public:
  explicit ReplaceGroup(const StoreGuard& held);
  // Removes the working files still ours (a step given up half-way).
  ~ReplaceGroup();
  ReplaceGroup(const ReplaceGroup&) = delete;
  ReplaceGroup& operator=(const ReplaceGroup&) = delete;

  // A slot for `target` in `folder` (the target's own), `unnamed` as
  // ReplaceSteps::unnamed.
  size_t Plan(Folder& folder, const std::string& target, bool unnamed);
  // `alsoAdd` goes on the record in the same rewrite (ListingInFlight
  // lines), and stays there: its owner clears it.
  void RecordPlanned(const std::vector<std::string>& alsoAdd = {});
  void Make(size_t slot, std::unique_ptr<ReadableFile> source, const ReplaceSteps& steps);
  // Whether the slot's working file is made and waits for its swap.
  bool Made(size_t slot) const;
  // Gives the slot up before its swap: its working file goes.
  void Drop(size_t slot);
  void NoteSwaps();
  void Swap(size_t slot);
  // Syncs the folders and clears the record. A slot whose folder did not
  // sync has its failure kept (Failure), as a single replace would have
  // thrown it after the swap.
  // `alsoClear` goes off the record in the same rewrite.
  void Finish(const std::vector<std::string>& alsoClear = {});
  std::exception_ptr Failure(size_t slot) const;

 private:
  struct Slot;
  void CleanUp(Slot& slot);

  const StoreGuard& held_;
  std::vector<Slot> slots_;
  bool recorded_ = false;
};

}  // namespace tresoria

#endif  // TRESORIA_STORE_HOLD_REPLACE_GROUP_H_
