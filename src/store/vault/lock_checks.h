#ifndef TRESORIA_STORE_VAULT_LOCK_CHECKS_H_
#define TRESORIA_STORE_VAULT_LOCK_CHECKS_H_

#include <memory>
#include <optional>
#include <string>

#include "store/hold/context.h"
#include "store/index/vault_record.h"

namespace tresoria {

// The checks one add or removal makes (locking.cc), for a batch to make the
// same ones with the same words. REQUIRES: the store is held (`held`).

// One of the store's own files, by identity.
bool IsStoreFile(const StoreGuard& held, const FileInfo& file);
[[noreturn]] void RefuseOwnFile();
[[noreturn]] void RefuseForeignOwner();
[[noreturn]] void RefuseBusy(const std::string& name);
[[noreturn]] void RefuseNotInVault();

// Files whose locking would lose data or break the store, refused before
// anything is changed. `opened` describes the file as it was opened.
void RefuseUnlockable(const StoreGuard& held, const std::string& name, ReadableFile& file,
                      const FileInfo& opened);
bool IsStoreFolder(const StoreGuard& held, Folder& folder);
void RefuseInStoreFolder(const StoreGuard& held, Folder& folder, const FileInfo& opened);

// The read-only descriptor the copy reads from, the very file checked.
std::unique_ptr<ReadableFile> OpenToCopy(Env* env, const std::string& name, const FileId& id);
// Refuses (kBusy) a file written to since `before`.
void RefuseIfChanged(Env* env, ReadableFile& file, const FileInfo& before, const std::string& name);

// The file an index line names, made absolute as an operation's name is.
std::string LineName(Env* env, const std::string& line);
// Whether the file of an absolute `name` is plainly gone, not away.
bool IsGone(Env* env, const std::string& name, const std::optional<RecordEntry>& recorded);
// A listed file the older program locked: no mark, hidden and read-only.
bool LockedByOlderProgram(Env* env, ReadableFile& file, bool listed);
// After a failed unlock whose entry was dropped already: the entry back
// while the file is still the locked one.
void PutBackRecorded(const StoreGuard& held, const std::string& name, const RecordEntry& entry,
                     const FileId& locked);

}  // namespace tresoria

#endif  // TRESORIA_STORE_VAULT_LOCK_CHECKS_H_
