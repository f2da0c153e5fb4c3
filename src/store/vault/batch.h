#ifndef TRESORIA_STORE_VAULT_BATCH_H_
#define TRESORIA_STORE_VAULT_BATCH_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store/hold/context.h"

namespace tresoria {

// One file of a batch, by the name given, with its size as gathered (for
// the bar over the whole batch; the file's own size rules its work).
struct BatchFile {
  std::string name;
  uint64_t size = 0;
};

// Where a batch stands: told before each file, and between the blocks of
// its bytes.
struct BatchProgress {
  size_t at = 0;     // the file at hand, counted from 0
  size_t count = 0;  // the files in the batch
  std::string_view name;
  uint64_t doneBytes = 0;  // over the whole batch
  uint64_t totalBytes = 0;
};

// Returning false asks to cancel: the file at hand ends wholly plain or
// wholly locked, and no further file is begun.
using BatchProgressFn = std::function<bool(const BatchProgress&)>;

// A file the batch could not do, and why, in the words one add or removal
// would have said it (its error box's text, or "File Does Not Exist!").
struct BatchFailure {
  std::string name;
  std::string reason;
};

struct BatchResult {
  std::vector<std::string> done;
  std::vector<BatchFailure> failed;
  bool cancelled = false;
  size_t notBegun = 0;  // files left as they were by the Cancel
};

// Puts the files into the vault, or takes them out, in one store operation
// under one hold, each file as AddToVault or RemoveFromVault would; a
// failure stops only the file it hits.
BatchResult AddManyToVault(const StoreContext& ctx, const std::vector<BatchFile>& files,
                           const BatchProgressFn& progress = {});
BatchResult RemoveManyFromVault(const StoreContext& ctx, const std::vector<BatchFile>& files,
                                const BatchProgressFn& progress = {});

}  // namespace tresoria

#endif  // TRESORIA_STORE_VAULT_BATCH_H_
