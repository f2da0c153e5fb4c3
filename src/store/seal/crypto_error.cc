#include "store/seal/crypto_error.h"

#include <utility>

namespace tresoria {
namespace {

// What a failure shows, whatever the platform's own error numbers are: the
// numbers these failures have always shown, and the context kept for
// diagnostics where the caller names no file.
struct Shown {
  ErrorKind kind;
  int number;
  const char* context;
};

constexpr int kNoCryptoNumber = 38;
constexpr int kOutOfMemoryNumber = 12;
constexpr int kInvalidNumber = 22;
// The number of a file too large on POSIX, shown on both platforms.
constexpr int kTooLargeNumber = 27;

Shown ShownFor(CryptoFailure failure) {
  switch (failure) {
    case CryptoFailure::kNotReady:
      return {ErrorKind::kNotSupported, kNoCryptoNumber, "libsodium"};
    case CryptoFailure::kNoGuardedMemory:
      return {ErrorKind::kOther, kOutOfMemoryNumber, "guarded memory"};
    case CryptoFailure::kCodeKeyNotDerived:
      return {ErrorKind::kOther, kOutOfMemoryNumber, "key derivation"};
    case CryptoFailure::kVerifierNotMade:
      return {ErrorKind::kOther, kOutOfMemoryNumber, "verifier"};
    case CryptoFailure::kRecoveryKeyUnread:
      return {ErrorKind::kOther, kInvalidNumber, "recovery key"};
    case CryptoFailure::kTooLongToSeal:
      return {ErrorKind::kTooLong, kTooLargeNumber, ""};
    case CryptoFailure::kWrapNotMade:
      return {ErrorKind::kOther, kNoCryptoNumber, "key wrap"};
    case CryptoFailure::kRecoveryKeyNotMade:
      return {ErrorKind::kOther, kNoCryptoNumber, "recovery wrap key"};
    case CryptoFailure::kKeyIdNotMade:
      return {ErrorKind::kOther, kNoCryptoNumber, "key identifier"};
    case CryptoFailure::kSubkeyNotMade:
      return {ErrorKind::kOther, kNoCryptoNumber, "seal subkey"};
    case CryptoFailure::kStreamFailed:
      return {ErrorKind::kOther, kNoCryptoNumber, "seal stream"};
    case CryptoFailure::kTagNotComputed:
      break;
  }
  return {ErrorKind::kOther, kNoCryptoNumber, "seal tag"};
}

IoError Shows(CryptoFailure failure, std::string path) {
  const Shown shown = ShownFor(failure);
  if (path.empty()) path = shown.context;
  if (failure == CryptoFailure::kTooLongToSeal) {
    return IoError::WithMessage(shown.kind, shown.number, "This file is too large to seal",
                                std::move(path));
  }
  return IoError::Other(shown.kind, shown.number, std::move(path));
}

}  // namespace

CryptoError::CryptoError(CryptoFailure failure, std::string path)
    : IoError(Shows(failure, std::move(path))), failure_(failure) {}

}  // namespace tresoria
