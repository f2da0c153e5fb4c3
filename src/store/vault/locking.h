#ifndef TRESORIA_STORE_VAULT_LOCKING_H_
#define TRESORIA_STORE_VAULT_LOCKING_H_

#include <string>

#include "store/files/scramble.h"
#include "store/hold/context.h"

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
// file is unlocked too. The lines dropped are the name made absolute (its
// "." and ".." resolved) and every line that names the same file so (an
// older index lists names relative, or as typed). A listed name with no file
// behind it is NotFound; its lines are dropped only where the file is
// plainly gone (its folder is there and holds nothing by its name), never
// while it is away (its folder renamed, its device or share unreachable). A
// missing index lists nothing. *linesDropped, when given, tells whether any
// line went. Holds the store throughout.
RemoveResult RemoveFromVault(const StoreContext& ctx, const std::string& name,
                             const ProgressFn& progress = {}, bool* linesDropped = nullptr);

enum class SealResult { NotLocked, AlreadySealed, Sealed };

// Turns a file in the vault whose bytes are shifted into a sealed one, in
// one replace: the bytes shifted back and sealed in the same pass, the mark
// given the seal, the rest of its locked state (and what unlocking gives
// back) kept. A file neither marked nor listed is NotLocked, a sealed one
// AlreadySealed, both untouched. Refused while sealing is off or its key is
// not open, and for a file the older program locked (its mark keeps no
// record). The same checks as a lock's guard it against another program's
// writes. Holds the store throughout.
SealResult SealLockedFile(const StoreContext& ctx, const std::string& name,
                          const ProgressFn& progress = {});

}  // namespace tresoria

#endif  // TRESORIA_STORE_VAULT_LOCKING_H_
