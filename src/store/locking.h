#ifndef TRESORIA_STORE_LOCKING_H_
#define TRESORIA_STORE_LOCKING_H_

#include <string>

#include "store/context.h"
#include "store/scramble.h"

namespace tresoria {

enum class AddResult { NotFound, Added };
enum class RemoveResult { NotFound, Removed };

// Puts a file into the vault: lists its name, scrambles its bytes in place
// and marks it hidden and read-only. NotFound when `name` is not an existing
// file; a read-only file (a locked one included) fails to open with "File
// access denied" before anything changes, and so does a file nobody may read. Refused with Refusal,
// unchanged: a file bearing the vault's mark, the store's own files, a symbolic link, a file with
// several hard links, a name holding CR or Ctrl-Z, and any file on a file system that cannot hold
// the mark. The name is listed before the bytes are scrambled, and the listing is taken back when
// locking fails.
AddResult AddToVault(const StoreContext& ctx, const std::string& name,
                     const ProgressFn& progress = {});

// Takes a file out of the vault: restores its bytes, gives write access back
// and drops its name from the index. A name neither marked nor listed is
// refused with "File is not in the Vault!". A listed file without the mark
// (plain already) only has its name dropped.
RemoveResult RemoveFromVault(const StoreContext& ctx, const std::string& name,
                             const ProgressFn& progress = {});

}  // namespace tresoria

#endif  // TRESORIA_STORE_LOCKING_H_
