#ifndef TRESORIA_STORE_STORE_FOLDER_H_
#define TRESORIA_STORE_STORE_FOLDER_H_

#include <string>
#include <vector>

#include "store/context.h"

namespace tresoria {

// The store folder on Windows: "Tresoria" in the user's local application
// data folder (%LOCALAPPDATA%). Older versions wrote to the system folder
// below, which needs administrator rights on current Windows and does not
// exist in a 64-bit Wine prefix.
StorePaths StorePathsForWindows(const std::string& localAppData);

// Where older versions kept the store's three files.
inline constexpr char kOldWindowsStoreDir[] = "C:\\windows\\system";

// Brings an older installation's code, log and index over, once: where the
// store (ctx.paths, already prepared) has no code file yet, each store file
// that `oldDir` holds and the store lacks is copied in, the code file last,
// so that an interrupted copy is simply done again at the next start. Files
// the store has already are never overwritten; the old ones are left as they
// are. Returns the names copied ("shell.ift", ...), in the order copied.
std::vector<std::string> MigrateOldStore(const StoreContext& ctx, const std::string& oldDir);

}  // namespace tresoria

#endif  // TRESORIA_STORE_STORE_FOLDER_H_
