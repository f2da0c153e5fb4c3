#include "store/hold/beside_replace.h"

#include "store/base/io_error.h"
#include "store/base/paths.h"
#include "store/hold/in_flight.h"
#include "store/hold/swap_in.h"

namespace tresoria {

namespace {

// Keeps the in-flight record's line for one working file beside a user's.
class InFlightJournal : public WorkFileJournal {
 public:
  InFlightJournal(const StoreGuard& held, Folder& folder) : held_(held), folder_(folder) {}

  void Creating(const std::string& prefix) override {
    // Most folders are named absolute already: the name is asked for only
    // where there is something to resolve.
    const std::string& path = folder_.path();
    const std::string where = IsResolvedName(path) ? path : held_.ctx().env->AbsoluteName(path);
    line_ = RecordInFlight(held_, where, prefix);
  }
  void Swapping(const std::string& target, const FileId& ours, const FileInfo& original) override {
    line_ = UpdateInFlight(held_, line_, {target, ours, original});
  }
  void Cleared(bool quietly) override {
    if (!quietly) {
      ClearInFlight(held_, line_);
      return;
    }
    // A line left on the record only makes the next start look for a file
    // that is gone.
    try {
      ClearInFlight(held_, line_);
    } catch (const IoError&) {
    }
  }

 private:
  const StoreGuard& held_;
  Folder& folder_;
  std::string line_;
};

}  // namespace

void ReplaceBeside(const StoreGuard& held, const std::string& target,
                   std::unique_ptr<ReadableFile> source, const ReplaceSteps& steps) {
  auto folder = held.ctx().env->OpenFolder(DirName(target));
  ReplaceBeside(held, *folder, target, std::move(source), steps);
}

void ReplaceBeside(const StoreGuard& held, Folder& folder, const std::string& target,
                   std::unique_ptr<ReadableFile> source, const ReplaceSteps& steps) {
  InFlightJournal journal(held, folder);
  SwapIn(held, folder, target, std::move(source), steps, &journal);
}

}  // namespace tresoria
