#ifndef TRESORIA_SHELL_OPEN_STORE_H_
#define TRESORIA_SHELL_OPEN_STORE_H_

#include <functional>

#include "shell/boxes.h"
#include "store/hold/context.h"

namespace tresoria {

// The start-up of every front end, free of any toolkit. Prepares the store
// folder (PrepareStoreDir), the one time in a run, refusing one that
// CheckStoreDir refuses, or one that cannot be prepared, in one error box;
// then holds the store (waiting through store.waitForStore while
// another window holds it), takes over an older installation's store with
// `takeOver` where the platform has one, sweeps what a killed run left, and
// runs `withStore` (the screens' creation) while still holding it, so that
// one wait covers the whole start-up. A failing sweep is told and start-up
// goes on; a failing takeover is told and ends it, since a store started
// without the older index would never take it over. Returns false when the
// program should end: after that one box, or when the wait was cancelled
// (nothing has been shown or changed then).
bool OpenStore(StoreContext& store, Boxes& boxes, const std::function<void()>& takeOver,
               const std::function<void()>& withStore);

}  // namespace tresoria

#endif  // TRESORIA_SHELL_OPEN_STORE_H_
