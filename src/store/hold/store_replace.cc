#include "store/hold/store_replace.h"

#include <stdexcept>

#include "store/base/paths.h"
#include "store/hold/swap_in.h"

namespace tresoria {

void ReplaceStoreFile(const StoreGuard& held, const std::string& target,
                      std::unique_ptr<ReadableFile> source, const ReplaceSteps& steps) {
  // A working file outside the store folder would stand on no record.
  if (DirName(target) != held.ctx().paths.dir) {
    throw std::invalid_argument("not a store file: " + target);
  }
  SwapIn(held, held.folder(), target, std::move(source), steps, /*journal=*/nullptr);
}

}  // namespace tresoria
