#ifndef TRESORIA_STORE_SEAL_KEY_WRAP_H_
#define TRESORIA_STORE_SEAL_KEY_WRAP_H_

#include <optional>
#include <string>

#include "store/seal/guarded_bytes.h"
#include "store/seal/kdf_limits.h"

namespace tresoria {

// The vault key seals every sealed file; it is never stored bare. Each wrap
// is one text line that holds its own parameters and the key encrypted
// under a key made from the access code (Argon2id) or from the recovery key.
// The parameters are authenticated with the key, so a line edited by hand
// unwraps to nothing rather than to a weaker setting.
//
//   seal1 argon2id t=<ops> m=<KiB> salt=<hex> nonce=<hex> key=<hex>
//   seal1 recovery nonce=<hex> key=<hex>

// A fresh random vault key.
GuardedBytes NewVaultKey();

// A fresh recovery key as the user writes it down: 52 letters and digits in
// groups of four.
std::string NewRecoveryKey();

// Whether the line is a wrap under the code (the code file's line while a
// vault key exists), whatever its content.
bool IsCodeWrap(const std::string& line);

// Whether the line is a whole wrap under the recovery key, as written.
bool IsRecoveryWrap(const std::string& line);

std::string WrapUnderCode(const GuardedBytes& vaultKey, const std::string& code,
                          const KdfLimits& limits);
std::string WrapUnderRecovery(const GuardedBytes& vaultKey, const std::string& recoveryKey);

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
UnwrapResult UnwrapWithCode(const std::string& line, const std::string& code,
                            GuardedBytes* vaultKey);
// Spaces, dashes and the letters' case in `recoveryKey` do not matter.
UnwrapResult UnwrapWithRecovery(const std::string& line, const std::string& recoveryKey,
                                GuardedBytes* vaultKey);

}  // namespace tresoria

#endif  // TRESORIA_STORE_SEAL_KEY_WRAP_H_
