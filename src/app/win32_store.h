#ifndef TRESORIA_APP_WIN32_STORE_H_
#define TRESORIA_APP_WIN32_STORE_H_

#include "store/context.h"
#include "store/platform/win32_env.h"

namespace tresoria {

// The real store on Windows over `env`: %LOCALAPPDATA%\Tresoria (the old
// system folder needs administrator rights), the user's regional settings,
// the real key derivation.
StoreContext ProgramStore(Win32Env& env);

// Copies the store files found in the old system folder into the store
// folder, once: only while the store folder holds none of them.
void CopyOldStore(const StoreContext& store);

}  // namespace tresoria

#endif  // TRESORIA_APP_WIN32_STORE_H_
