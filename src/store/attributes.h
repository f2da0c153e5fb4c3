#ifndef TRESORIA_STORE_ATTRIBUTES_H_
#define TRESORIA_STORE_ATTRIBUTES_H_

#include <sys/types.h>

#include <string>

#include "store/env.h"

namespace tresoria {

// The vault's mark: the one sign that a file's bytes are scrambled.
extern const char kMarkXattr[];
// Hidden plus read-only, in the form Wine and Samba read.
extern const char kDosAttribXattr[];
extern const char kDosHiddenReadOnly[];

// True when the file bears the vault's mark. A file system without user
// extended attributes cannot hold a locked file, so there it is false.
bool IsMarked(Env* env, const std::string& path);

// Throws Refusal when the file system cannot carry the mark, and tells
// whether the file bears it otherwise.
bool IsMarkedOrRefuse(Env* env, const std::string& path);

// Marks a working file as locked, hidden and read-only, and reads the mark
// back, since the rename that follows makes it the file's only record.
void MarkLocked(Env* env, const std::string& path);

// Read-only: every write bit cleared.
mode_t LockedMode(mode_t plain);
// Write access given back as Wine's "attrib -r" does: a write bit for each
// read bit, less the umask.
mode_t UnlockedMode(mode_t locked, mode_t umask);

}  // namespace tresoria

#endif  // TRESORIA_STORE_ATTRIBUTES_H_
