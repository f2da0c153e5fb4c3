#ifndef TRESORIA_STORE_FILES_ATTRIBUTES_H_
#define TRESORIA_STORE_FILES_ATTRIBUTES_H_

#include <string>

#include "store/platform/env.h"

namespace tresoria {

// What the store makes of the vault's mark. The mark itself, and how a
// platform keeps it, belong to the Env.

// True when the open file bears the vault's mark. A volume that cannot hold
// the mark cannot hold a locked file either, so there it is false.
bool IsMarked(Env* env, ReadableFile& file);

// The same for the file at `path`, opened for reading to ask; a symbolic link
// is never marked itself, whatever it points to.
bool IsMarked(Env* env, const std::string& path);

// Tells whether the open file bears the mark, and refuses with Refusal a
// volume that cannot hold it.
bool IsMarkedOrRefuse(Env* env, ReadableFile& file);

// Gives the working file the locked state (Env::SetLocked), refusing with
// Refusal where the mark cannot be held.
void SetLockedOrRefuse(Env* env, ReadableFile& plain, WritableFile& work, const LockNotes& notes);

}  // namespace tresoria

#endif  // TRESORIA_STORE_FILES_ATTRIBUTES_H_
