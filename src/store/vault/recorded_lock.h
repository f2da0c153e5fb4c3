#ifndef TRESORIA_STORE_VAULT_RECORDED_LOCK_H_
#define TRESORIA_STORE_VAULT_RECORDED_LOCK_H_

#include <optional>
#include <string>
#include <vector>

#include "store/hold/context.h"
#include "store/index/vault_record.h"
#include "store/vault/marked_seal.h"

namespace tresoria {

// What locking and unlocking ask of the vault's record (vault_record.h).

inline constexpr const char* kChangedSinceLocked =
    "This file was changed after it was put into the Vault; it is left as it is";
inline constexpr const char* kNotTheSealedOne =
    "This sealed file is not the one the Vault sealed under this name";

// The entry of the file named `name`, or else of one of the index lines
// naming it (an older index spells names otherwise).
std::optional<RecordEntry> RecordFor(const StoreGuard& held, const std::string& name,
                                     const std::vector<std::string>& lines);

// Records the file just locked under `name` as it now stands.
void RecordLocked(const StoreGuard& held, const std::string& name);

// Drops the entries of `name` and of `lines`, in one rewrite.
void DropRecorded(const StoreGuard& held, const std::string& name,
                  const std::vector<std::string>& lines);

// Refuses, untouched, a file the record says is locked where the file says
// otherwise: a shifted file written since (another identity, size or
// modification time), a sealed file whose mark holds another seal (another
// file's, or an older lock's of this one). `now` is the file as it is,
// `marked` whether it bears the mark and `notes` what its mark keeps. Where
// the mark is gone, the record's seal is the one to open it with: *seal gets
// it. A refused `name` goes into the run's changed findings (ctx.findings).
// REQUIRES: entry.Locked().
void CheckAgainstRecord(const StoreGuard& held, const std::string& name, const RecordEntry& entry,
                        bool marked, const LockNotes& notes, const FileInfo& now, MarkedSeal* seal);

}  // namespace tresoria

#endif  // TRESORIA_STORE_VAULT_RECORDED_LOCK_H_
