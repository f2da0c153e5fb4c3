#ifndef TRESORIA_APP_STARTUP_H_
#define TRESORIA_APP_STARTUP_H_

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

}  // namespace tresoria

#endif  // TRESORIA_APP_STARTUP_H_
