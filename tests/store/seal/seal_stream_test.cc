#include "store/seal/seal_stream.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

namespace tresoria {
namespace {

using Bytes = std::vector<unsigned char>;

struct Material {
  unsigned char key[kSealKeyBytes];
  unsigned char nonce[kSealNonceBytes];
  Material() {
    EXPECT_GE(sodium_init(), 0);
    randombytes_buf(key, sizeof key);
    randombytes_buf(nonce, sizeof nonce);
  }
};

Bytes RandomBytes(size_t size) {
  Bytes b(size);
  if (size > 0) randombytes_buf(b.data(), size);
  return b;
}

// Runs the stream over `data` in pieces of `piece` bytes.
SealTag SealInPieces(SealStream& stream, Bytes& data, size_t piece) {
  for (size_t at = 0; at < data.size(); at += piece) {
    stream.Update(data.data() + at, std::min(piece, data.size() - at));
  }
  return stream.Finish();
}

struct Case {
  size_t size;
  std::string ad;
};

class SealStreamMatchTest : public testing::TestWithParam<Case> {};

// The streamed bytes and tag are the one-shot function's, however the input
// is cut: a counter or a block carried wrongly between pieces shows here.
TEST_P(SealStreamMatchTest, SameAsTheOneShotFunction) {
  const Case& c = GetParam();
  Material m;
  Bytes plain = RandomBytes(c.size);
  const auto* ad = reinterpret_cast<const unsigned char*>(c.ad.data());

  // The one-shot function takes no null buffer, which an empty vector's is.
  unsigned char none = 0;
  const auto Buffer = [&none](Bytes& b) { return b.empty() ? &none : b.data(); };
  Bytes expected(c.size);
  SealTag expectedTag;
  crypto_aead_xchacha20poly1305_ietf_encrypt_detached(Buffer(expected), expectedTag.data(), nullptr,
                                                      Buffer(plain), plain.size(), ad, c.ad.size(),
                                                      nullptr, m.nonce, m.key);
  for (size_t piece : {1, 7, 64, 100, 4096, 1 << 20}) {
    if (c.size >= (1 << 16) && piece < 64) continue;  // slow, and nothing new
    SCOPED_TRACE(testing::Message() << "pieces of " << piece);
    Bytes data = plain;
    SealStream seal(SealStream::Direction::kSeal, m.key, m.nonce, ad, c.ad.size());
    EXPECT_EQ(SealInPieces(seal, data, piece), expectedTag);
    EXPECT_EQ(data, expected);

    SealStream open(SealStream::Direction::kOpen, m.key, m.nonce, ad, c.ad.size());
    for (size_t at = 0; at < data.size(); at += piece) {
      open.Update(data.data() + at, std::min(piece, data.size() - at));
    }
    EXPECT_TRUE(open.Verify(expectedTag));
    EXPECT_EQ(data, plain);
  }
}

std::vector<Case> MatchCases() {
  std::vector<Case> cases;
  for (size_t size : {0, 1, 15, 16, 63, 64, 65, 127, 128, 1000, 4103, 1 << 20}) {
    for (const char* ad : {"", "mark 1"}) cases.push_back({size, ad});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Pieces, SealStreamMatchTest, testing::ValuesIn(MatchCases()));

// A sealed file must not open when anything about it changed.
struct Spoil {
  const char* name;
  void (*apply)(Bytes& data, SealTag& tag, Material& m, std::string& ad);
};

const Spoil kSpoils[] = {
    {"FirstByte", [](Bytes& d, SealTag&, Material&, std::string&) { d[0] ^= 1; }},
    {"MiddleByte", [](Bytes& d, SealTag&, Material&, std::string&) { d[d.size() / 2] ^= 0x80; }},
    {"LastByte", [](Bytes& d, SealTag&, Material&, std::string&) { d.back() ^= 1; }},
    {"ByteMissing", [](Bytes& d, SealTag&, Material&, std::string&) { d.pop_back(); }},
    {"ByteAdded", [](Bytes& d, SealTag&, Material&, std::string&) { d.push_back(0); }},
    {"Tag", [](Bytes&, SealTag& t, Material&, std::string&) { t[5] ^= 1; }},
    {"Nonce", [](Bytes&, SealTag&, Material& m, std::string&) { m.nonce[23] ^= 1; }},
    {"Key", [](Bytes&, SealTag&, Material& m, std::string&) { m.key[0] ^= 1; }},
    {"AdditionalData", [](Bytes&, SealTag&, Material&, std::string& ad) { ad[0] = 'M'; }},
};

class SealStreamSpoilTest : public testing::TestWithParam<Spoil> {};

TEST_P(SealStreamSpoilTest, DoesNotVerify) {
  Material m;
  std::string ad = "mark 1";
  Bytes data = RandomBytes(5000);
  SealStream seal(SealStream::Direction::kSeal, m.key, m.nonce,
                  reinterpret_cast<const unsigned char*>(ad.data()), ad.size());
  SealTag tag = SealInPieces(seal, data, 4096);

  GetParam().apply(data, tag, m, ad);
  SealStream open(SealStream::Direction::kOpen, m.key, m.nonce,
                  reinterpret_cast<const unsigned char*>(ad.data()), ad.size());
  open.Update(data.data(), data.size());
  EXPECT_FALSE(open.Verify(tag));
}

INSTANTIATE_TEST_SUITE_P(Changes, SealStreamSpoilTest, testing::ValuesIn(kSpoils),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SealStreamTest, FreshNoncesGiveUnrelatedBytes) {
  Material a, b;
  std::copy(std::begin(a.key), std::end(a.key), b.key);
  Bytes one(4096, 'x'), two(4096, 'x');
  SealStream sa(SealStream::Direction::kSeal, a.key, a.nonce, nullptr, 0);
  SealStream sb(SealStream::Direction::kSeal, b.key, b.nonce, nullptr, 0);
  SealInPieces(sa, one, 4096);
  SealInPieces(sb, two, 4096);
  size_t same = 0;
  for (size_t i = 0; i < one.size(); ++i) same += one[i] == two[i];
  EXPECT_LT(same, 64u);  // about 16 expected by chance
}

}  // namespace
}  // namespace tresoria
