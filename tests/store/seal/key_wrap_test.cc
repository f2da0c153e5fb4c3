/*
 * Exercises wrapping a fresh vault key into one line of text and unwrapping it again into a
 * Secret. The wrap is made either under a code with the given KdfLimits or under a recovery key.
 * Edited lines must fail with kWrongSecret when they still parse but no longer authenticate. They
 * must fail with kNotAWrap when they do not parse, carry limits past the strongest, or are of the
 * other kind, and every failure must leave the output Secret at its old size of 1. WithField and
 * FlipHexDigit edit one field found by its " name=" prefix, and FirstFormRecoveryWrap builds an
 * older recovery line by hand with libsodium.
 */
#include "store/seal/key_wrap.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <string>

#include "store/base/hex.h"

namespace tresoria {
namespace {

// The smallest limits keep each derivation fast, and the "t" and "m" edits below are measured
// against them.
const KdfLimits kFast = KdfLimits::Minimum();

// The sizes are checked first because sodium_memcmp compares a.size() bytes of both buffers, and
// it returns 0 only when they match.
bool SameKey(const Secret& a, const Secret& b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Replaces the value of `field` ("t", "salt", "key", ...) in a wrap line.
std::string WithField(const std::string& line, const std::string& field, const std::string& value) {
  // Skips the space, the name and "=": for field "t" with " t=" found at p, at is p + 3, the first
  // character of the value.
  const size_t at = line.find(" " + field + "=") + field.size() + 2;
  // Stops at the next space, or at the line's end when the field comes last, since min clamps
  // find's npos to the size.
  const size_t end = std::min(line.find(' ', at), line.size());
  return line.substr(0, at) + value + line.substr(end);
}

std::string FlipHexDigit(const std::string& line, const std::string& field) {
  const size_t at = line.find(" " + field + "=") + field.size() + 2;
  std::string out = line;
  // Only the first digit of the value changes, '0' to '1' and anything else to '0', so the line
  // stays valid hex and unwrapping reaches the authentication step.
  out[at] = out[at] == '0' ? '1' : '0';
  return out;
}

TEST(KeyWrapTest, CodeUnwrapsOnlyWithTheCode) {
  const Secret key = NewVaultKey();
  const std::string line = WrapUnderCode(key, Secret("12345678"), kFast);
  // Size 1 marks an untouched output, so a failed unwrap must leave it as it was.
  Secret out(1);
  EXPECT_EQ(UnwrapWithCode(line, Secret("12345679"), &out), UnwrapResult::kWrongSecret);
  EXPECT_EQ(out.size(), 1u);
  ASSERT_EQ(UnwrapWithCode(line, Secret("12345678"), &out), UnwrapResult::kOpened);
  EXPECT_TRUE(SameKey(out, key));
}

TEST(KeyWrapTest, ANewCodeWrapsTheSameKeyAfresh) {
  const Secret key = NewVaultKey();
  const std::string first = WrapUnderCode(key, Secret("12345678"), kFast);
  const std::string second = WrapUnderCode(key, Secret("87654321"), kFast);
  // The header of a new wrap, everything before " key=", is not the old one's even for the same
  // key.
  EXPECT_NE(first.substr(0, first.find(" key=")), second.substr(0, second.find(" key=")));
  Secret out(1);
  ASSERT_EQ(UnwrapWithCode(second, Secret("87654321"), &out), UnwrapResult::kOpened);
  EXPECT_TRUE(SameKey(out, key));
  EXPECT_EQ(UnwrapWithCode(second, Secret("12345678"), &out), UnwrapResult::kWrongSecret);
}

// One tamper case: the name used for the test, a function rewriting a freshly made line, and the
// result UnwrapWithCode must give.
struct Edit {
  const char* name;
  std::string (*apply)(const std::string& line);
  UnwrapResult expected;
};

// Every parameter is covered by the tag: an edit never yields a key, and
// limits past the strongest are refused before any derivation.
const Edit kEdits[] = {
    {"OpsLowered", [](const std::string& l) { return WithField(l, "t", "2"); },
     UnwrapResult::kWrongSecret},
    {"MemoryChanged", [](const std::string& l) { return WithField(l, "m", "16"); },
     UnwrapResult::kWrongSecret},
    {"Salt", [](const std::string& l) { return FlipHexDigit(l, "salt"); },
     UnwrapResult::kWrongSecret},
    {"Nonce", [](const std::string& l) { return FlipHexDigit(l, "nonce"); },
     UnwrapResult::kWrongSecret},
    {"WrappedKey", [](const std::string& l) { return FlipHexDigit(l, "key"); },
     UnwrapResult::kWrongSecret},
    {"OpsPastTheStrongest", [](const std::string& l) { return WithField(l, "t", "1000000"); },
     UnwrapResult::kNotAWrap},
    {"MemoryPastTheStrongest", [](const std::string& l) { return WithField(l, "m", "100000000"); },
     UnwrapResult::kNotAWrap},
    {"KeyCut", [](const std::string& l) { return l.substr(0, l.size() - 2); },
     UnwrapResult::kNotAWrap},
    {"TextAfter", [](const std::string& l) { return l + " x"; }, UnwrapResult::kNotAWrap},
    {"NotAWrap", [](const std::string&) { return std::string("$argon2id$v=19$..."); },
     UnwrapResult::kNotAWrap},
    {"Empty", [](const std::string&) { return std::string(); }, UnwrapResult::kNotAWrap},
};

class KeyWrapEditTest : public testing::TestWithParam<Edit> {};

TEST_P(KeyWrapEditTest, NeverYieldsAKey) {
  const Secret key = NewVaultKey();
  const std::string line = WrapUnderCode(key, Secret("12345678"), kFast);
  const std::string edited = GetParam().apply(line);
  // Guards against an edit that leaves the line as it was, for example if kFast already used t=2,
  // which would make the case prove nothing.
  ASSERT_NE(edited, line);
  Secret out(1);
  EXPECT_EQ(UnwrapWithCode(edited, Secret("12345678"), &out), GetParam().expected);
  EXPECT_EQ(out.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Lines, KeyWrapEditTest, testing::ValuesIn(kEdits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeyWrapTest, RecoveryKeyIsWrittenInGroupsOfFour) {
  const std::string text(NewRecoveryKey().View());
  // Thirteen groups of four symbols joined by twelve dashes: 52 base32 symbols carry 260 bits, and
  // a dash falls at each index where i % 5 == 4, as 4, 9, 14 and so on.
  ASSERT_EQ(text.size(), 52u + 12u);
  for (size_t i = 0; i < text.size(); ++i) {
    if (i % 5 == 4) {
      EXPECT_EQ(text[i], '-') << text;
    } else {
      // Symbols come only from A-Z and 2-7, the same alphabet as kBase32 below.
      EXPECT_TRUE((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= '2' && text[i] <= '7')) << text;
    }
  }
  EXPECT_NE(NewRecoveryKey().View(), text);
}

TEST(KeyWrapTest, RecoveryKeyUnwrapsAsTheUserTypesIt) {
  const Secret key = NewVaultKey();
  const std::string recovery(NewRecoveryKey().View());
  const std::string line = WrapUnderRecovery(key, Secret(recovery));
  std::string typed;
  for (char c : recovery) {
    if (c == '-') {
      // The typed form swaps each dash for a space and lowers every letter, and both forms must
      // open the same line.
      typed += ' ';
    } else {
      typed += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  for (const std::string& form : {recovery, typed}) {
    Secret out(1);
    ASSERT_EQ(UnwrapWithRecovery(line, Secret(form), &out), UnwrapResult::kOpened) << form;
    EXPECT_TRUE(SameKey(out, key));
  }
  // A code line is not a recovery line, nor the other way round.
  Secret out(1);
  // Crossing kinds gives kNotAWrap, not kWrongSecret.
  EXPECT_EQ(UnwrapWithCode(line, Secret("12345678"), &out), UnwrapResult::kNotAWrap);
  EXPECT_EQ(
      UnwrapWithRecovery(WrapUnderCode(key, Secret("12345678"), kFast), Secret(recovery), &out),
      UnwrapResult::kNotAWrap);
}

// The digits that look like letters read as those letters, wherever they
// stand and in either case around them; a digit the key never holds (9)
// still opens nothing.
TEST(KeyWrapTest, DigitsReadAsTheLettersTheyLookLike) {
  struct Case {
    char letter, digit;
  };
  const Case cases[] = {{'O', '0'}, {'I', '1'}, {'B', '8'}};
  for (const Case& c : cases) {
    // A key that holds the letter, typed with the digit in its place.
    std::string recovery;
    const Secret key = NewVaultKey();
    // Up to 10000 fresh keys are drawn until one holds the letter, since a random key may lack it;
    // the assert below stops the case if none does.
    for (int tries = 0; tries < 10000; ++tries) {
      recovery = std::string(NewRecoveryKey().View());
      if (recovery.find(c.letter) != std::string::npos) break;
    }
    ASSERT_NE(recovery.find(c.letter), std::string::npos) << c.letter;
    const std::string line = WrapUnderRecovery(key, Secret(recovery));
    std::string typed = recovery;
    for (char& ch : typed) {
      if (ch == c.letter) {
        // Only the sought letter becomes its look-alike digit, and every other symbol is lowered,
        // so case and substitution are checked together.
        ch = c.digit;
      } else {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      }
    }
    Secret out(1);
    ASSERT_EQ(UnwrapWithRecovery(line, Secret(typed), &out), UnwrapResult::kOpened) << typed;
    EXPECT_TRUE(SameKey(out, key));
    std::string nine = recovery;
    // '9' is outside the alphabet and is no look-alike, and the line itself is untouched, so the
    // result is kWrongSecret rather than kNotAWrap.
    nine[recovery.find(c.letter)] = '9';
    Secret none(1);
    EXPECT_EQ(UnwrapWithRecovery(line, Secret(nine), &none), UnwrapResult::kWrongSecret) << nine;
  }
}

TEST(KeyWrapTest, AWrongRecoveryKeyOpensNothing) {
  const Secret key = NewVaultKey();
  const std::string recovery(NewRecoveryKey().View());
  const std::string line = WrapUnderRecovery(key, Secret(recovery));
  std::string oneOff = recovery;
  oneOff[0] = oneOff[0] == 'A' ? 'B' : 'A';
  std::string spareBitSet = recovery;
  // The last symbol carries one bit; its other four must be zero.
  spareBitSet.back() = spareBitSet.back() == 'A' ? 'B' : 'R';
  // One symbol off, too short, too long, a spare bit, a first symbol outside the alphabet, or
  // nothing: each must read as the wrong secret, since the line itself is intact.
  for (const std::string& wrong :
       {oneOff, recovery.substr(0, recovery.size() - 1), recovery + "A", spareBitSet,
        std::string("9") + recovery.substr(1), std::string()}) {
    Secret out(1);
    EXPECT_EQ(UnwrapWithRecovery(line, Secret(wrong), &out), UnwrapResult::kWrongSecret) << wrong;
    EXPECT_EQ(out.size(), 1u);
  }
}

// A recovery wrap as written before keys were named: "seal1 recovery", no
// "id=", the additional data the line up to " key=".
std::string FirstFormRecoveryWrap(const Secret& key, std::string* recoveryText) {
  unsigned char bytes[kRecoveryKeyBytes];
  randombytes_buf(bytes, sizeof bytes);
  static const char kBase32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  // buffer keeps the bits not yet written, fewer than five after each inner loop. A first byte
  // adds 8, one symbol takes the top 5, and 3 stay for the next byte.
  unsigned bits = 0, buffer = 0;
  recoveryText->clear();
  for (unsigned char b : bytes) {
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      recoveryText->push_back(kBase32[(buffer >> bits) & 31]);
      // Clears the bits just written, so buffer never holds more than 12 bits.
      buffer &= (1u << bits) - 1;
    }
  }
  // Leftover bits are padded with zeros on the right, so one remaining bit b gives symbol index
  // b*16, 'A' or 'Q'.
  if (bits > 0) recoveryText->push_back(kBase32[(buffer << (5 - bits)) & 31]);
  unsigned char wrapKey[32];
  // Derives the wrap key from the raw recovery bytes with subkey id 1 and the eight-character
  // context crypto_kdf needs.
  EXPECT_EQ(crypto_kdf_derive_from_key(wrapKey, sizeof wrapKey, 1, "recovery", bytes), 0);
  unsigned char nonce[kWrapNonceBytes];
  randombytes_buf(nonce, sizeof nonce);
  // The additional data is the whole line up to " key=", so the header and nonce are bound to the
  // tag.
  const std::string ad = "seal1 recovery nonce=" + Hex(nonce, sizeof nonce);
  unsigned char wrapped[kWrappedKeyBytes];
  // The two null pointers skip the ciphertext-length out-parameter and the unused nsec argument.
  crypto_aead_xchacha20poly1305_ietf_encrypt(wrapped, nullptr, key.data(), key.size(),
                                             reinterpret_cast<const unsigned char*>(ad.data()),
                                             ad.size(), nullptr, nonce, wrapKey);
  return ad + " key=" + Hex(wrapped, sizeof wrapped);
}

TEST(KeyWrapTest, ARecoveryWrapNamesItsKeyUnderItsTag) {
  const Secret key = NewVaultKey();
  const std::string recovery(NewRecoveryKey().View());
  const std::string line = WrapUnderRecovery(key, Secret(recovery));
  // A current line begins "seal2 recovery id=" with the key's id, and the id can be read without
  // opening the key.
  EXPECT_TRUE(line.starts_with("seal2 recovery id=" + KeyIdHex(KeyIdOf(key)) + " nonce="));
  EXPECT_TRUE(IsRecoveryWrap(line));
  EXPECT_EQ(KeyIdOfWrap(line), KeyIdOf(key));
  // Another name, even a well-formed one, opens nothing.
  const std::string renamed = WithField(line, "id", KeyIdHex(KeyIdOf(NewVaultKey())));
  ASSERT_NE(renamed, line);
  Secret out(1);
  EXPECT_EQ(UnwrapWithRecovery(renamed, Secret(recovery), &out), UnwrapResult::kWrongSecret);
  EXPECT_EQ(UnwrapWithRecovery(WithField(line, "id", "00"), Secret(recovery), &out),
            UnwrapResult::kNotAWrap);
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(UnwrapWithRecovery(line, Secret(recovery), &out), UnwrapResult::kOpened);
  EXPECT_TRUE(SameKey(out, key));
}

TEST(KeyWrapTest, ARecoveryWrapOfTheFirstFormStillOpens) {
  const Secret key = NewVaultKey();
  std::string recovery;
  const std::string line = FirstFormRecoveryWrap(key, &recovery);
  EXPECT_TRUE(IsRecoveryWrap(line));
  // The first form has no id field, so none is reported, yet IsRecoveryWrap still accepts the
  // line.
  EXPECT_EQ(KeyIdOfWrap(line), std::nullopt);
  Secret out(1);
  ASSERT_EQ(UnwrapWithRecovery(line, Secret(recovery), &out), UnwrapResult::kOpened);
  EXPECT_TRUE(SameKey(out, key));
  // Its nonce is part of the additional data, so one changed digit breaks the tag.
  EXPECT_EQ(UnwrapWithRecovery(FlipHexDigit(line, "nonce"), Secret(recovery), &out),
            UnwrapResult::kWrongSecret);
}

TEST(KeyIdTest, NamesTheKeyWithoutGivingItAway) {
  const Secret key = NewVaultKey();
  const KeyId id = KeyIdOf(key);
  // The id is stable for one key and differs for another.
  EXPECT_EQ(KeyIdOf(key), id);
  EXPECT_NE(KeyIdOf(NewVaultKey()), id);
  // Not a piece of the key itself.
  EXPECT_EQ(std::search(key.data(), key.data() + key.size(), id.begin(), id.begin() + 8),
            key.data() + key.size());
  const std::string hex = KeyIdHex(id);
  EXPECT_EQ(hex.size(), 2 * kKeyIdBytes);
  EXPECT_EQ(ParseKeyId(hex), id);
  // One digit short, one digit extra, non-hex letters and empty text are all refused.
  for (const std::string& bad : {hex.substr(1), hex + "0", std::string(32, 'g'), std::string()}) {
    EXPECT_EQ(ParseKeyId(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace tresoria
