#ifndef TRESORIA_APP_STARTUP_H_
#define TRESORIA_APP_STARTUP_H_

#include <functional>
#include <string>
#include <vector>

#include "store/hold/context.h"
#include "store/index/vault_index.h"

namespace tresoria {

// Makes the process non-dumpable (no core file, no tracing by the user's
// other processes). Returns false when the system refused.
bool MakeUndumpable();

// Whether there is a display (or a chosen Qt platform) to show screens on.
bool HasDisplay();

// The real store: below $HOME (the password database's home only where HOME
// is unset), the user's locale for dates and times, the real key
// derivation. Sets the C library's locale from the environment first.
StoreContext ProgramStore();

// The program's start-up once the application object exists: names the
// application, opens the store (OpenStore: one wait note at most, with
// Cancel), creates the four screens in their order over it and shows the
// access screen, whose check takes `ahead`, the reads begun at start
// (ReadIndexAhead). Returns false when the program should end: a refused store
// folder, told in one error box, or a wait cancelled. REQUIRES: a QApplication; `store` outlives
// the screens (DestroyScreens).
bool StartUp(StoreContext& store, IndexReadAhead ahead = {});

// What the window does with names given to it: the inside screen's offer.
using OfferFn = std::function<void(const std::vector<std::string>&)>;

// StartUp for a program given `names` (absolute, from ReadCommandLine). Where
// a window is open on the store, before start-up or while it waits for the
// store, the names go to that window: *handedOff is set and false returned
// (the program ends with success). Otherwise this window is marked open for
// others to hand names to, and once its inside screen is up its own names,
// then those handed to it, go to `offer` (the inside screen's OfferNames
// when not given: tests observe it here).
bool StartUp(StoreContext& store, IndexReadAhead ahead, std::vector<std::string> names,
             bool* handedOff, OfferFn offer = {});

}  // namespace tresoria

#endif  // TRESORIA_APP_STARTUP_H_
