#ifndef TRESORIA_APP_WIN32_STORE_H_
#define TRESORIA_APP_WIN32_STORE_H_

#include <string>
#include <vector>

#include "store/hold/context.h"
#include "store/platform/win32/win32_env.h"

namespace tresoria {

// The real store on Windows over `env`: %LOCALAPPDATA%\Tresoria (the old
// system folder needs administrator rights), the user's regional settings,
// the real key derivation.
StoreContext ProgramStore(Win32Env& env);

// Where the older program's store may be, in the order its files are looked
// for: the copy Windows redirected a 32-bit program without a manifest into
// (%LOCALAPPDATA%\VirtualStore\Windows\System), which that program saw in
// place of the real one, then the Windows folder's "system" itself.
std::vector<std::string> OldStoreDirs();

// Takes the older program's store over into `store` (MigrateOldStore), its
// index read in the ANSI code page.
void TakeOverOldStore(const StoreContext& store);

}  // namespace tresoria

#endif  // TRESORIA_APP_WIN32_STORE_H_
