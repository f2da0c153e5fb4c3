#ifndef TRESORIA_STORE_SEAL_SODIUM_READY_H_
#define TRESORIA_STORE_SEAL_SODIUM_READY_H_

namespace tresoria {

// The numbers these failures have always shown ("I/O error 38", "I/O error
// 12"), whatever the platform's own error numbers are.
constexpr int kNoCryptoNumber = 38;
constexpr int kOutOfMemoryNumber = 12;

// Readies libsodium once per run, before any of its calls; throws IoError
// ("I/O error 38") where it cannot start.
void EnsureSodium();

}  // namespace tresoria

#endif  // TRESORIA_STORE_SEAL_SODIUM_READY_H_
