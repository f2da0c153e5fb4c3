#ifndef TRESORIA_STORE_PLATFORM_LOCK_NOTES_H_
#define TRESORIA_STORE_PLATFORM_LOCK_NOTES_H_

#include <optional>
#include <string>
#include <string_view>

namespace tresoria {

// What the locked state remembers beside what unlocking gives back: the
// platform writes it into the vault's mark (Env::SetLocked, KeepLocked) and
// reads it back (Env::NotesOf), and knows nothing of what it means.
struct LockNotes {
  // The file's name stood in its folder's hidden list (HiddenListName)
  // before it was locked: that line is the user's, and unlocking leaves it.
  bool hiddenLineTheirs = false;
  // A sealed file's seal, as the text token the vault makes of it
  // (FormatSealField in store/seal/seal_note.h); none for a shifted file.
  // The platform keeps it byte for byte and never reads it: a token that
  // does not parse is the vault's to refuse. REQUIRES, when written: not
  // empty, and no space or line end in it.
  std::optional<std::string> sealToken;
  // The mark says the file is sealed but no token can be taken from it (a
  // record spoilt around the seal): its bytes are neither shifted nor to be
  // opened.
  bool sealUnreadable = false;
  // What unlocking gives back, as the mark's record holds it without the
  // seal (the platform's own text, one line): the part of a mark a seal's
  // tag covers. NotesOf fills it where the mark keeps a record. Given to
  // SetLocked or KeepLocked with a seal token, it is what the record written
  // must be, or the call refuses: the tag was made over it.
  std::string restore;
};

// How a mark holds the token on every platform: this, then the token, at
// the end of the mark's record. A mark holding it is a sealed file's,
// readable or not.
inline constexpr std::string_view kSealFieldKey = " seal=";

}  // namespace tresoria

#endif  // TRESORIA_STORE_PLATFORM_LOCK_NOTES_H_
