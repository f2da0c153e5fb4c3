#ifndef TRESORIA_STORE_SEAL_KEY_WRAP_H_
#define TRESORIA_STORE_SEAL_KEY_WRAP_H_

#include <sodium.h>

#include <cstdint>
#include <optional>
#include <string>

#include "store/seal/kdf_limits.h"
#include "store/seal/key_id.h"
#include "store/seal/seal_note.h"
#include "store/seal/secret.h"

namespace tresoria {

// The vault key seals every sealed file; it is never stored bare. Each wrap
// is one text line that holds its own parameters and the key encrypted
// under a key made from the access code (Argon2id) or from the recovery key.
// The parameters are authenticated with the key, so a line edited by hand
// unwraps to nothing rather than to a weaker setting.
//
//   seal1 argon2id t=<ops> m=<KiB> salt=<hex> nonce=<hex> key=<hex>
//   seal2 recovery id=<key id hex> nonce=<hex> key=<hex>
//
// A recovery wrap names the key it holds (key_id.h); one made before keys
// were named, "seal1 recovery nonce=<hex> key=<hex>", still opens.

// The sizes the lines fix (docs/sealing.md), as libsodium gives them: the
// salt of Argon2id, the nonce and the key encrypted with its tag of
// XChaCha20-Poly1305 (IETF).
inline constexpr size_t kWrapSaltBytes = crypto_pwhash_SALTBYTES;
inline constexpr size_t kWrapNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
inline constexpr size_t kWrappedKeyBytes =
    kSealKeyBytes + crypto_aead_xchacha20poly1305_ietf_ABYTES;
static_assert(kWrapSaltBytes == 16, "salt= is 32 hex digits");
static_assert(kWrapNonceBytes == 24, "nonce= is 48 hex digits");
static_assert(kWrappedKeyBytes == 48, "key= is 96 hex digits");
static_assert(kSealKeyBytes == crypto_aead_xchacha20poly1305_ietf_KEYBYTES &&
              kSealKeyBytes >= crypto_pwhash_BYTES_MIN);

// The recovery key is the master key of crypto_kdf, written as 52 base32
// symbols; the recovery wrap's key is its subkey 1 in the context
// "recovery".
inline constexpr size_t kRecoveryKeyBytes = crypto_kdf_KEYBYTES;
inline constexpr char kRecoveryContext[] = "recovery";
static_assert(kRecoveryKeyBytes == 32 && (kRecoveryKeyBytes * 8 + 4) / 5 == 52,
              "a recovery key is 52 symbols");
static_assert(sizeof kRecoveryContext - 1 == crypto_kdf_CONTEXTBYTES);
static_assert(kSealKeyBytes >= crypto_kdf_BYTES_MIN && kSealKeyBytes <= crypto_kdf_BYTES_MAX);

// What a code wrap may ask of Argon2id: libsodium's least limits to its
// strongest. A line asking for more was not written by this program, and
// deriving from it could take hours.
inline constexpr uint64_t kLeastWrapOps = crypto_pwhash_OPSLIMIT_MIN;
inline constexpr uint64_t kMostWrapOps = crypto_pwhash_OPSLIMIT_SENSITIVE;
inline constexpr uint64_t kLeastWrapKiB = crypto_pwhash_MEMLIMIT_MIN / 1024;
inline constexpr uint64_t kMostWrapKiB = crypto_pwhash_MEMLIMIT_SENSITIVE / 1024;

// A fresh random vault key.
Secret NewVaultKey();

// A fresh recovery key as the user writes it down: 52 letters and digits in
// groups of four.
Secret NewRecoveryKey();

// Whether the line is a wrap under the code (the code file's line while a
// vault key exists), whatever its content.
bool IsCodeWrap(const std::string& line);

// Whether the line is a whole wrap under the recovery key, as written.
bool IsRecoveryWrap(const std::string& line);
// The key a recovery wrap names; nullopt for one made before keys were
// named, and for a line that is no recovery wrap.
std::optional<KeyId> KeyIdOfWrap(const std::string& line);

// Throw CryptoError: kCodeKeyNotDerived where the limits' memory cannot be
// had, kRecoveryKeyUnread for a recovery key that is not one as written.
std::string WrapUnderCode(const Secret& vaultKey, const Secret& code, const KdfLimits& limits);
std::string WrapUnderRecovery(const Secret& vaultKey, const Secret& recoveryKey);

enum class UnwrapResult {
  kOpened,
  // Not the code or recovery key the line was wrapped under, or a line
  // whose key or parameters were changed.
  kWrongSecret,
  // Not a wrap line of ours, or one asking for more work than the
  // strongest limits allow.
  kNotAWrap,
};

// On kOpened *vaultKey holds the key; otherwise it is untouched.
UnwrapResult UnwrapWithCode(const std::string& line, const Secret& code, Secret* vaultKey);
// Spaces, dashes and the letters' case in `recoveryKey` do not matter, and
// the digits 0, 1 and 8 read as the letters O, I and B.
UnwrapResult UnwrapWithRecovery(const std::string& line, const Secret& recoveryKey,
                                Secret* vaultKey);

}  // namespace tresoria

#endif  // TRESORIA_STORE_SEAL_KEY_WRAP_H_
