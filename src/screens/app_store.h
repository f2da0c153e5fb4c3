#ifndef TRESORIA_SCREENS_APP_STORE_H_
#define TRESORIA_SCREENS_APP_STORE_H_

#include "store/context.h"

namespace tresoria {

// The store every screen works on: the real one in the program, a
// temporary one in a test. REQUIRES: SetAppStore was called first.
StoreContext& AppStore();
void SetAppStore(StoreContext* ctx);

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_APP_STORE_H_
