#include "store/seal/crypto_error.h"

#include <utility>

namespace tresoria {
namespace {

// The numbers these failures have always shown, whatever the platform's own
// error numbers are.
constexpr int kNoCryptoNumber = 38;
constexpr int kOutOfMemoryNumber = 12;
constexpr int kInvalidNumber = 22;
// The number of a file too large on POSIX, shown on both platforms.
constexpr int kTooLargeNumber = 27;

IoError Shown(CryptoFailure failure, std::string path) {
  switch (failure) {
    case CryptoFailure::kNotReady:
      return IoError::Other(ErrorKind::kNotSupported, kNoCryptoNumber,
                            path.empty() ? "libsodium" : std::move(path));
    case CryptoFailure::kNoGuardedMemory:
      return IoError::Other(ErrorKind::kOther, kOutOfMemoryNumber,
                            path.empty() ? "guarded memory" : std::move(path));
    case CryptoFailure::kCodeKeyNotDerived:
      return IoError::Other(ErrorKind::kOther, kOutOfMemoryNumber,
                            path.empty() ? "key derivation" : std::move(path));
    case CryptoFailure::kVerifierNotMade:
      return IoError::Other(ErrorKind::kOther, kOutOfMemoryNumber, std::move(path));
    case CryptoFailure::kRecoveryKeyUnread:
      return IoError::Other(ErrorKind::kOther, kInvalidNumber,
                            path.empty() ? "recovery key" : std::move(path));
    case CryptoFailure::kTooLongToSeal:
      return IoError::WithMessage(ErrorKind::kTooLong, kTooLargeNumber,
                                  "This file is too large to seal", std::move(path));
    case CryptoFailure::kWrapNotMade:
    case CryptoFailure::kRecoveryKeyNotMade:
    case CryptoFailure::kSubkeyNotMade:
    case CryptoFailure::kStreamFailed:
    case CryptoFailure::kTagNotComputed:
      break;
  }
  return IoError::Other(ErrorKind::kOther, kNoCryptoNumber, std::move(path));
}

}  // namespace

CryptoError::CryptoError(CryptoFailure failure, std::string path)
    : IoError(Shown(failure, std::move(path))), failure_(failure) {}

}  // namespace tresoria
