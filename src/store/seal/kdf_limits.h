#ifndef TRESORIA_STORE_SEAL_KDF_LIMITS_H_
#define TRESORIA_STORE_SEAL_KDF_LIMITS_H_

#include <cstddef>

namespace tresoria {

// The cost of the access code's key derivation (libsodium's opslimit and
// memlimit). Tests may use the minimum; the program uses Interactive().
struct KdfLimits {
  unsigned long long opsLimit;
  size_t memLimit;
  static KdfLimits Interactive();
  // The vault key's wrap under the code when sealing is on.
  static KdfLimits Moderate();
  static KdfLimits Minimum();
};

}  // namespace tresoria

#endif  // TRESORIA_STORE_SEAL_KDF_LIMITS_H_
