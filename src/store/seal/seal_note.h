#ifndef TRESORIA_STORE_SEAL_SEAL_NOTE_H_
#define TRESORIA_STORE_SEAL_SEAL_NOTE_H_

#include <sodium.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "store/seal/key_id.h"

namespace tresoria {

// The sizes a sealed file's format fixes (docs/sealing.md), as libsodium
// gives them for XChaCha20-Poly1305 (IETF), whose bytes and tag a seal has.
inline constexpr size_t kSealKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
inline constexpr size_t kSealNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
inline constexpr size_t kSealTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
static_assert(kSealKeyBytes == 32, "the vault key is 32 bytes");
static_assert(kSealNonceBytes == 24 && kSealNonceBytes == crypto_stream_xchacha20_NONCEBYTES,
              "a mark's nonce is 48 hex digits, an XChaCha20 nonce");
static_assert(kSealTagBytes == 16 && kSealTagBytes == crypto_onetimeauth_poly1305_BYTES,
              "a mark's tag is 32 hex digits, a Poly1305 tag");

// The seal formats: 1 for the seals made before keys were named, which
// still open; 2 for every seal made now.
inline constexpr int kSealVersionFirst = 1;
inline constexpr int kSealVersion = 2;

// What a sealed file's mark holds beside the plain record: the format's
// version, the nonce it was sealed under, the tag over its bytes, the name
// of the key that sealed it, and the vault key wrapped under the recovery
// key, so that the file opens again while the recovery key is known
// whatever became of the store.
struct SealNote {
  int version = kSealVersion;
  std::array<unsigned char, kSealNonceBytes> nonce{};
  std::array<unsigned char, kSealTagBytes> tag{};
  KeyId keyId{};             // version 2 only
  std::string recoveryWrap;  // a wrap line (see key_wrap.h)
  // Version 2 only, and not in the token: the mark's record of what taking
  // out gives back (mode, owner, times, DOS attributes), as the platform
  // writes it without the seal field. One line. The tag covers it, so a
  // record edited in the mark fails as a changed byte does.
  std::string restore;
};

// The note as one token with no space, the value of a mark's "seal=" field
// on every platform, which keeps it as it is without reading it:
//   version 1: "1.<nonce hex>.<tag hex>.<wrap hex>"
//   version 2: "2.<nonce hex>.<tag hex>.<key id hex>.<wrap hex>"
// Written in the note's own version (a version-1 note only in tests).
std::string FormatSealField(const SealNote& note);
// nullopt for anything else (another version included). `restore` is left
// empty: it comes from the mark's record.
std::optional<SealNote> ParseSealField(std::string_view field);

// What the tag covers beside the bytes: for version 1 the version and the
// recovery wrap; for version 2 also the key's name and the restore record,
// so that a changed mark is refused like a changed byte.
std::string SealAdditionalData(const SealNote& note);

}  // namespace tresoria

#endif  // TRESORIA_STORE_SEAL_SEAL_NOTE_H_
