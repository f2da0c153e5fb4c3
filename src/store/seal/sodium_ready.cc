/*
 * Runs sodium_init once per process; after a failure, every call throws.
 */
#include "store/seal/sodium_ready.h"

#include <sodium.h>

#include "store/seal/crypto_error.h"

namespace tresoria {

void EnsureSodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw CryptoError(CryptoFailure::kNotReady);
}

}  // namespace tresoria
