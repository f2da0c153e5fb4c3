#ifndef TRESORIA_STORE_PLATFORM_LOCK_NOTES_H_
#define TRESORIA_STORE_PLATFORM_LOCK_NOTES_H_

#include <optional>

#include "store/seal/seal_note.h"

namespace tresoria {

// What the locked state remembers beside what unlocking gives back: the
// platform writes it into the vault's mark (Env::SetLocked, KeepLocked) and
// reads it back (Env::NotesOf).
struct LockNotes {
  // The file's name stood in its folder's hidden list (HiddenListName)
  // before it was locked: that line is the user's, and unlocking leaves it.
  bool hiddenLineTheirs = false;
  // A sealed file's seal; none for a shifted file.
  std::optional<SealNote> seal;
  // The mark says the file is sealed but its seal cannot be read (spoilt or
  // of a later version): its bytes are neither shifted nor to be opened.
  bool sealUnreadable = false;
};

}  // namespace tresoria

#endif  // TRESORIA_STORE_PLATFORM_LOCK_NOTES_H_
