#ifndef TRESORIA_STORE_SEAL_CRYPTO_ERROR_H_
#define TRESORIA_STORE_SEAL_CRYPTO_ERROR_H_

#include <string>

#include "store/base/io_error.h"

namespace tresoria {

// Each way a libsodium call can fail us, by name. Each shows the number it
// has always shown ("I/O error 12" for memory that cannot be had, "I/O
// error 38" for a call that cannot run), so the name is for the code and its
// tests, not a new text for the user. Two answers are no failures and are
// returned, not thrown: a wrap the secret does not open
// (UnwrapResult::kWrongSecret) and a seal whose tag does not match
// (SealStream::Verify's false).
enum class CryptoFailure {
  kNotReady,            // sodium_init: the library cannot start
  kNoGuardedMemory,     // sodium_malloc: no locked memory for a Secret
  kCodeKeyNotDerived,   // crypto_pwhash: no memory for the code's Argon2id limits
  kVerifierNotMade,     // crypto_pwhash_str: the same, for the code file's verifier
  kWrapNotMade,         // crypto_aead_xchacha20poly1305_ietf_encrypt
  kRecoveryKeyUnread,   // a recovery key to wrap under that is not one as written
  kRecoveryKeyNotMade,  // crypto_kdf_derive_from_key: the recovery wrap's key
  kKeyIdNotMade,        // crypto_kdf_derive_from_key: the vault key's identifier
  kSubkeyNotMade,       // crypto_core_hchacha20: the seal stream's subkey
  kStreamFailed,        // crypto_stream_chacha20_ietf(_xor_ic): the seal's bytes
  kTagNotComputed,      // crypto_onetimeauth_poly1305_*: the seal's tag
  kTooLongToSeal,       // past the 32-bit block counter of the seal stream
};

// A failing libsodium call (or the seal's one limit), as our one error type:
// an IoError whose failure() names it.
class CryptoError : public IoError {
 public:
  // `path` is the file concerned where there is one (the code file for its
  // verifier); it is never shown.
  explicit CryptoError(CryptoFailure failure, std::string path = "");

  CryptoFailure failure() const { return failure_; }

 private:
  CryptoFailure failure_;
};

// Throws CryptoError(failure) unless a libsodium call returned 0.
inline void CheckSodium(int sodiumResult, CryptoFailure failure) {
  if (sodiumResult != 0) throw CryptoError(failure);
}

}  // namespace tresoria

#endif  // TRESORIA_STORE_SEAL_CRYPTO_ERROR_H_
