#ifndef TRESORIA_STORE_HOLD_TAKEOVER_H_
#define TRESORIA_STORE_HOLD_TAKEOVER_H_

#include <functional>
#include <string>
#include <vector>

#include "store/hold/context.h"

namespace tresoria {

// Where older versions kept the store's three files.
inline constexpr char kOldWindowsStoreDir[] = "C:\\windows\\system";

// Converts one index line of an older installation into the store's
// encoding (on Windows: from the ANSI code page to UTF-8).
using IndexLineConversion = std::function<std::string(const std::string&)>;

// Takes an older installation's code, log and index over, once: where the
// store (ctx.paths, already prepared) has no code file yet, each store file
// that the store lacks is taken from the first of `oldDirs` that holds it,
// the code file last, so that an interrupted takeover is simply done again
// at the next start. Each file arrives whole through a working file; the
// index line by line through `indexLine` (where given), each line then
// ending in CR LF. The code is kept as it was (plain digits become a
// verifier at its first grant), the log too. Files the store has already are
// never overwritten; the old ones are left as they are. Returns the names
// taken ("shell.ift", ...), in the order taken.
std::vector<std::string> MigrateOldStore(const StoreContext& ctx,
                                         const std::vector<std::string>& oldDirs,
                                         const IndexLineConversion& indexLine = {});
inline std::vector<std::string> MigrateOldStore(const StoreContext& ctx,
                                                const std::string& oldDir) {
  return MigrateOldStore(ctx, std::vector<std::string>{oldDir});
}

}  // namespace tresoria

#endif  // TRESORIA_STORE_HOLD_TAKEOVER_H_
