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
// the mark, and any file in the store's own folder. A file another program holds open for
// writing, or one that changes while it is copied, fails with kind kBusy (number 32), unchanged.
// The name is made absolute against the working folder and listed so before the bytes are
// scrambled, and the listing is taken back when locking fails. Holds the store throughout.
AddResult AddToVault(const StoreContext& ctx, const std::string& name,
                     const ProgressFn& progress = {});

// Takes a file out of the vault: restores its bytes, gives write access back
// and drops its name from the index. A name neither marked nor listed is
// refused with "File is not in the Vault!". A listed file without the mark
// (plain already) only has its name dropped, unless it is hidden and
// read-only: the older program locked files so, without a mark, and such a
// file is unlocked too. The lines dropped are the name
// made absolute and the name as typed (an older index lists names relative).
// A listed name with no file behind it has its lines dropped and is still
// NotFound. Holds the store throughout.
RemoveResult RemoveFromVault(const StoreContext& ctx, const std::string& name,
                             const ProgressFn& progress = {});

}  // namespace tresoria

#endif  // TRESORIA_STORE_LOCKING_H_
