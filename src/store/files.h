#ifndef TRESORIA_STORE_FILES_H_
#define TRESORIA_STORE_FILES_H_

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "store/env.h"
#include "store/paths.h"

namespace tresoria {

// Declared, not included: a guard only passes through here, and the
// context and the in-flight record are built on this file.
class StoreGuard;

// The store's file primitives above the platform: the existence test, the
// empty file, and the atomic replace every rewrite goes through.

// True for an existing regular file (hidden or read-only included), false for
// a directory, for "", where a folder on the way is missing, and for a name no
// file can have (one holding a NUL, one too long, a loop of symbolic links).
bool FileExistsAt(Env* env, const std::string& path);

// Whether times a file system gave (nanoseconds since 1970) lie a few
// seconds or more before `now`: a later change cannot share them, however
// coarse the clock the file system stamps with. Times of the last seconds,
// or of the future after the clock was set back, never stand as proof that
// nothing changed since they were taken.
bool SettledBy(int64_t modifiedNs, int64_t changedNs, std::time_t now);

// Creates or truncates one of the store's own files and closes it empty. A
// read-only file is refused with "File access denied".
void CreateEmpty(Env* env, const std::string& path);

// Replaces a file's content in one atomic step:
//  1. the caller has opened the target already (`source`; null where the
//     target need not exist), so a target that cannot be opened leaves no
//     working file;
//  2. a working file that did not exist before is created beside the
//     target, named ".tresoria-XXXXXX.tmp"; outside the store directory it
//     takes the source's file flags (Env::KeepFlags; the store's own files
//     are ours and bear none), and produce() fills it;
//  3. finish() may give the working file its attributes (the source still
//     open, to take them from), the source is closed, then the working file
//     is synced and closed;
//  4. it takes the target's place in the folder, which must still hold the
//     file that was read (Env::ReplaceIn), and the folder is synced.
// Any failure before the swap removes the working file and leaves the target
// as it was. A working file beside a user's file is named in the in-flight
// record while it stands, so that a kill leaves nothing the next start does
// not sweep. The caller holds the store throughout (`held`).
struct ReplaceSteps {
  std::function<void(ReadableFile* source, WritableFile& out)> produce;
  std::function<void(ReadableFile* source, WritableFile& out)> finish;
  NewFileAccess access = NewFileAccess::kOwnerOnly;
  // Off for a file that only saves work (the check's record of the folders):
  // a power cut may then lose the new content or leave it spoilt, so its
  // reader must know a spoilt one, and nothing waits for the device.
  bool sync = true;
};
// Syncs unless ctx.durable is off (benchmarks time the copy alone) or the
// steps ask for no sync.
void ReplaceThroughTemp(const StoreGuard& held, const std::string& target,
                        std::unique_ptr<ReadableFile> source, const ReplaceSteps& steps);
// The same in a folder the caller opened already (the target's own).
void ReplaceThroughTemp(const StoreGuard& held, Folder& folder, const std::string& target,
                        std::unique_ptr<ReadableFile> source, const ReplaceSteps& steps);

// Prefix and suffix of every working file, so that one left by a kill says
// whose it is and can be swept.
extern const char kWorkFilePrefix[];
extern const char kWorkFileSuffix[];
bool IsWorkFileName(const std::string& name);

}  // namespace tresoria

#endif  // TRESORIA_STORE_FILES_H_
