#ifndef TRESORIA_STORE_SEAL_SODIUM_READY_H_
#define TRESORIA_STORE_SEAL_SODIUM_READY_H_

namespace tresoria {

// Readies libsodium once per run, before any of its calls; throws
// CryptoError (kNotReady, "I/O error 38") where it cannot start.
void EnsureSodium();

}  // namespace tresoria

#endif  // TRESORIA_STORE_SEAL_SODIUM_READY_H_
