#ifndef TRESORIA_STORE_HOLD_REPLACE_STEPS_H_
#define TRESORIA_STORE_HOLD_REPLACE_STEPS_H_

#include <functional>

#include "store/platform/env.h"

namespace tresoria {

// What a replace writes, for both replaces (store_replace.h, beside_replace.h):
//  1. the caller has opened the target already (`source`; null where the
//     target need not exist), so a target that cannot be opened leaves no
//     working file;
//  2. a working file that did not exist before is created beside the
//     target, named ".tresoria-XXXXXX.tmp"; beside a user's file it takes
//     the source's file flags (Env::KeepFlags; the store's own files are
//     ours and bear none), and produce() fills it;
//  3. finish() may give the working file its attributes (the source still
//     open, to take them from), the source is closed, then the working file
//     is synced and closed;
//  4. it takes the target's place in the folder, which must still hold the
//     file that was read (Env::ReplaceIn), and the folder is synced.
// Any failure before the swap removes the working file and leaves the target
// as it was. Both sync unless ctx.durable is off (benchmarks time the copy
// alone) or the steps ask for no sync.
struct ReplaceSteps {
  std::function<void(ReadableFile* source, WritableFile& out)> produce;
  std::function<void(ReadableFile* source, WritableFile& out)> finish;
  NewFileAccess access = NewFileAccess::kOwnerOnly;
  // Off for a file that only saves work (the check's record of the folders):
  // a power cut may then lose the new content or leave it spoilt, so its
  // reader must know a spoilt one, and nothing waits for the device.
  bool sync = true;
  // Beside a user's file: the working file has no name until it is whole,
  // and takes one only for the swap (Env::CreateUnnamedIn), where the file
  // system allows; elsewhere it is named, and on record, from the start. For
  // a copy whose bytes must not outlive a kill (a sealed file's plain ones).
  bool unnamed = false;
};

}  // namespace tresoria

#endif  // TRESORIA_STORE_HOLD_REPLACE_STEPS_H_
