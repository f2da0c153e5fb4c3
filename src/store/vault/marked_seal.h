#ifndef TRESORIA_STORE_VAULT_MARKED_SEAL_H_
#define TRESORIA_STORE_VAULT_MARKED_SEAL_H_

#include <optional>

#include "store/platform/lock_notes.h"
#include "store/seal/seal_note.h"

namespace tresoria {

// A sealed file's seal as its mark keeps it. The platform carries the seal
// as an opaque token; the vault reads it here and writes it here, so that
// what a seal holds is known to the seal and the vault alone.
struct MarkedSeal {
  std::optional<SealNote> note;  // none for a shifted file, or an unreadable seal
  // The mark names a seal that cannot be read (a spoilt record, a spoilt
  // token, or one of a later version): its bytes are neither shifted nor to
  // be opened.
  bool unreadable = false;
};

inline MarkedSeal SealInNotes(const LockNotes& notes) {
  MarkedSeal seal;
  if (notes.sealToken) seal.note = ParseSealField(*notes.sealToken);
  // The tag of a seal made now covers the record beside it.
  if (seal.note) seal.note->restore = notes.restore;
  seal.unreadable = notes.sealUnreadable || (notes.sealToken && !seal.note);
  return seal;
}

// `note` put into `notes` as the token the platform writes into the mark.
inline void PutSealInNotes(const SealNote& note, LockNotes* notes) {
  notes->sealToken = FormatSealField(note);
}

}  // namespace tresoria

#endif  // TRESORIA_STORE_VAULT_MARKED_SEAL_H_
