#include "store/seal/seal_stream.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/seal/keystream_ahead.h"
#include "store/seal/mac_beside.h"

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

// Runs the stream over `data` in pieces cut in turn to the sizes of `cuts`.
void RunInPieces(SealStream& stream, Bytes& data, const std::vector<size_t>& cuts) {
  size_t next = 0;
  for (size_t at = 0; at < data.size(); next = (next + 1) % cuts.size()) {
    const size_t n = std::min(cuts[next], data.size() - at);
    stream.Update(data.data() + at, n);
    at += n;
  }
}

SealTag SealInPieces(SealStream& stream, Bytes& data, size_t piece) {
  RunInPieces(stream, data, {piece});
  return stream.Finish();
}

struct Case {
  size_t size;
  std::string ad;
  unsigned threads;
};

class SealStreamMatchTest : public testing::TestWithParam<Case> {};

// The streamed bytes and tag are the one-shot function's, however the input
// is cut and however many threads share it: a counter or a block carried
// wrongly between pieces, a share of the keystream misplaced, or the tag's
// thread fed out of order shows here.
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
  // Single sizes, the file's 128 KiB blocks, and an uneven mix that starts
  // the threads and then feeds them scraps.
  const std::vector<std::vector<size_t>> cutsList = {
      {1}, {7}, {64}, {100}, {4096}, {128 << 10}, {1 << 20}, {40000, 1, 70001, 63, 16384}};
  for (const std::vector<size_t>& cuts : cutsList) {
    if (c.size >= (1 << 16) && cuts[0] < 64) continue;  // slow, and nothing new
    SCOPED_TRACE(testing::Message()
                 << "pieces from " << cuts[0] << ", " << c.threads << " threads");
    Bytes data = plain;
    SealStream seal(SealStream::Direction::kSeal, m.key, m.nonce, ad, c.ad.size(), c.threads);
    RunInPieces(seal, data, cuts);
    EXPECT_EQ(seal.Finish(), expectedTag);
    EXPECT_TRUE(data == expected);

    SealStream open(SealStream::Direction::kOpen, m.key, m.nonce, ad, c.ad.size(), c.threads);
    RunInPieces(open, data, cuts);
    EXPECT_TRUE(open.Verify(expectedTag));
    EXPECT_TRUE(data == plain);
  }
}

std::vector<Case> MatchCases() {
  // Around the 16-byte tag block and the 64-byte cipher block, then around
  // the piece that starts the threads, a slot of keystream or of the tag's
  // copies (64 KiB each), a file's block, every slot of the ring in use,
  // and many turns of the rings.
  const size_t from = kSealThreadsFrom;
  const size_t slot = KeystreamAhead::kSlotBytes;
  const std::vector<size_t> sizes = {0,
                                     1,
                                     15,
                                     16,
                                     63,
                                     64,
                                     65,
                                     127,
                                     128,
                                     1000,
                                     4103,
                                     from - 1,
                                     from,
                                     from + 1,
                                     slot + 17,
                                     (128 << 10) + 65,
                                     16 * slot + 100,
                                     (1 << 20) + 33,
                                     (3 << 20) + 5};
  std::vector<Case> cases;
  for (unsigned threads : {1u, 2u, 8u}) {
    for (size_t size : sizes) {
      for (const char* ad : {"", "mark 1"}) cases.push_back({size, ad, threads});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Pieces, SealStreamMatchTest, testing::ValuesIn(MatchCases()),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::to_string(info.param.threads) + "Threads" +
                                  std::to_string(info.param.size) + "Bytes" +
                                  (info.param.ad.empty() ? "" : "WithData");
                         });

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

// A short file on the calling thread alone, and one long enough for the
// threads, whose tag is computed beside.
TEST_P(SealStreamSpoilTest, DoesNotVerify) {
  for (const size_t size : {size_t{5000}, size_t{300000}}) {
    SCOPED_TRACE(testing::Message() << size << " bytes");
    Material m;
    std::string ad = "mark 1";
    Bytes data = RandomBytes(size);
    SealStream seal(SealStream::Direction::kSeal, m.key, m.nonce,
                    reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), 8);
    SealTag tag = SealInPieces(seal, data, 128 << 10);

    GetParam().apply(data, tag, m, ad);
    SealStream open(SealStream::Direction::kOpen, m.key, m.nonce,
                    reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), 8);
    open.Update(data.data(), data.size());
    EXPECT_FALSE(open.Verify(tag));
  }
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

#ifdef __linux__
size_t ThreadsOfThisProcess() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

// Given up half-way (a cancel, a failed read or write), a stream joins its
// threads, the tag's among them, with bytes still waiting for it.
TEST(SealStreamTest, AStreamGivenUpLeavesNoThreadBehind) {
  Material m;
  const size_t before = ThreadsOfThisProcess();
  for (const auto direction : {SealStream::Direction::kSeal, SealStream::Direction::kOpen}) {
    Bytes data = RandomBytes(1 << 20);
    {
      SealStream stream(direction, m.key, m.nonce, nullptr, 0, 4);
      stream.Update(data.data(), data.size());
      EXPECT_EQ(ThreadsOfThisProcess(), before + 5);  // four making keystream, the tag's
    }
    EXPECT_EQ(ThreadsOfThisProcess(), before);
  }
}
#endif

}  // namespace
}  // namespace tresoria
