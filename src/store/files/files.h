#ifndef TRESORIA_STORE_FILES_FILES_H_
#define TRESORIA_STORE_FILES_FILES_H_

#include <string>

#include "store/platform/env.h"

namespace tresoria {

// The store's file primitives above the platform: the existence test, the
// empty file, and the names of working files.

// True for an existing regular file (hidden or read-only included), false for
// a directory, for "", where a folder on the way is missing, and for a name no
// file can have (one holding a NUL, one too long, a loop of symbolic links).
bool FileExistsAt(Env* env, const std::string& path);

// Creates or truncates one of the store's own files and closes it empty. A
// read-only file is refused with "File access denied".
void CreateEmpty(Env* env, const std::string& path);

// Prefix and suffix of every working file, so that one left by a kill says
// whose it is and can be swept.
extern const char kWorkFilePrefix[];
extern const char kWorkFileSuffix[];
bool IsWorkFileName(const std::string& name);

// A fresh first part of a working file's name: the prefix and a random tag,
// so that a record of it names this run's file and no one else's.
std::string NewWorkFilePrefix();

}  // namespace tresoria

#endif  // TRESORIA_STORE_FILES_FILES_H_
