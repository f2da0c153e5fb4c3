// Failing libsodium calls, each made to fail for real where it can be: a
// named CryptoError that shows what such a failure has always shown.
#include "store/seal/crypto_error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "store/seal/key_wrap.h"
#include "store/seal/seal_stream.h"
#include "store/seal/secret.h"

namespace tresoria {
namespace {

struct FailureCase {
  const char* label;
  std::function<void()> fail;
  CryptoFailure failure;
  ErrorKind kind;
  const char* shown;
};

class CryptoErrorTest : public testing::TestWithParam<FailureCase> {};

TEST_P(CryptoErrorTest, IsNamedAndShowsItsOldText) {
  try {
    GetParam().fail();
    FAIL() << "no failure";
  } catch (const CryptoError& e) {
    EXPECT_EQ(e.failure(), GetParam().failure);
    EXPECT_EQ(e.kind(), GetParam().kind);
    EXPECT_STREQ(e.what(), GetParam().shown);
  }
}

const FailureCase kFailures[] = {
    // More than sodium_malloc can ever give.
    {"NoGuardedMemory", [] { Secret(SIZE_MAX - 1); }, CryptoFailure::kNoGuardedMemory,
     ErrorKind::kOther, "I/O error 12"},
    // Memory past what crypto_pwhash takes.
    {"CodeKeyNotDerived",
     [] {
       WrapUnderCode(NewVaultKey(), Secret("12345678"), KdfLimits{1, SIZE_MAX});
     },
     CryptoFailure::kCodeKeyNotDerived, ErrorKind::kOther, "I/O error 12"},
    {"RecoveryKeyUnread", [] { WrapUnderRecovery(NewVaultKey(), Secret("AAAA-BBBB")); },
     CryptoFailure::kRecoveryKeyUnread, ErrorKind::kOther, "I/O error 22"},
    // The length is refused before a byte is read.
    {"TooLongToSeal",
     [] {
       unsigned char key[kSealKeyBytes] = {}, nonce[kSealNonceBytes] = {}, byte = 0;
       SealStream stream(SealStream::Direction::kSeal, key, nonce, nullptr, 0);
       stream.Update(&byte, kSealMaxBytes + 1);
     },
     CryptoFailure::kTooLongToSeal, ErrorKind::kTooLong, "This file is too large to seal"},
    // Calls that do not fail on demand: the texts they have always had.
    {"NotReady", [] { throw CryptoError(CryptoFailure::kNotReady); }, CryptoFailure::kNotReady,
     ErrorKind::kNotSupported, "I/O error 38"},
    {"WrapNotMade", [] { CheckSodium(-1, CryptoFailure::kWrapNotMade); },
     CryptoFailure::kWrapNotMade, ErrorKind::kOther, "I/O error 38"},
};

INSTANTIATE_TEST_SUITE_P(Calls, CryptoErrorTest, testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(CryptoErrorTest, IsOurOneErrorType) {
  EXPECT_THROW(CheckSodium(-1, CryptoFailure::kStreamFailed), IoError);
  EXPECT_NO_THROW(CheckSodium(0, CryptoFailure::kStreamFailed));
}

}  // namespace
}  // namespace tresoria
