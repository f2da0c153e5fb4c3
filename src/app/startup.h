#ifndef TRESORIA_APP_STARTUP_H_
#define TRESORIA_APP_STARTUP_H_

#include "store/context.h"

namespace tresoria {

// Whether there is a display (or a chosen Qt platform) to show screens on.
bool HasDisplay();

// The real store: below $HOME (the password database's home only where HOME
// is unset), the user's locale for dates and times, the real key
// derivation. Sets the C library's locale from the environment first.
StoreContext ProgramStore();

// The program's start-up once the application object exists: names the
// application, prepares and sweeps the store directory, creates the four
// screens in their order and shows the access screen. REQUIRES: a
// QApplication; `store` outlives the screens (DestroyScreens).
void StartUp(StoreContext& store);

}  // namespace tresoria

#endif  // TRESORIA_APP_STARTUP_H_
