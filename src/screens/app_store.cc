/*
 * Holds the one process-wide store pointer: SetAppStore sets it, AppStore returns it.
 */
#include "screens/app_store.h"

#include <cassert>

namespace tresoria {
namespace {
StoreContext* current = nullptr;
}

StoreContext& AppStore() {
  assert(current != nullptr);
  return *current;
}

void SetAppStore(StoreContext* ctx) { current = ctx; }

}  // namespace tresoria
