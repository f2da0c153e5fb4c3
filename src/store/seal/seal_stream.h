#ifndef TRESORIA_STORE_SEAL_SEAL_STREAM_H_
#define TRESORIA_STORE_SEAL_SEAL_STREAM_H_

#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace tresoria {

constexpr size_t kSealKeyBytes = 32;
constexpr size_t kSealNonceBytes = 24;
constexpr size_t kSealTagBytes = 16;
// The block counter is 32 bits wide and block 0 keys the tag, so a sealed
// file holds at most 2^32 - 1 blocks of 64 bytes.
constexpr uint64_t kSealMaxBytes = (uint64_t{1} << 32) * 64 - 64;

using SealTag = std::array<unsigned char, kSealTagBytes>;

// Length-preserving authenticated encryption of one file's bytes in a
// single streaming pass: XChaCha20 for the bytes, Poly1305 over the
// ciphertext, keyed as XChaCha20-Poly1305 (IETF) is, so that for an input
// held whole the bytes and the tag are those of libsodium's one-shot
// crypto_aead_xchacha20poly1305_ietf_encrypt_detached with the same
// additional data. The bytes may come in pieces of any size.
class SealStream {
 public:
  enum class Direction { kSeal, kOpen };

  // REQUIRES: key is kSealKeyBytes long, nonce kSealNonceBytes; `ad`, the
  // additional data the tag also covers, is read only here.
  SealStream(Direction direction, const unsigned char* key, const unsigned char* nonce,
             const unsigned char* ad, size_t adSize);
  ~SealStream();
  SealStream(const SealStream&) = delete;
  SealStream& operator=(const SealStream&) = delete;

  // Seals or opens the next `size` bytes where they stand. Throws IoError
  // (too long) past kSealMaxBytes.
  void Update(unsigned char* data, size_t size);

  // After the last Update: the tag over everything seen (kSeal).
  SealTag Finish();
  // After the last Update: whether `tag` is the one over the ciphertext
  // seen, compared in constant time (kOpen). A false answer means the bytes
  // given out by Update are not to be used.
  bool Verify(const SealTag& tag);

 private:
  void Xor(unsigned char* data, size_t size);
  SealTag Tag();

  Direction direction_;
  unsigned char subkey_[crypto_stream_chacha20_ietf_KEYBYTES];
  unsigned char nonce_[crypto_stream_chacha20_ietf_NONCEBYTES];
  crypto_onetimeauth_poly1305_state mac_;
  // Keystream of the last block begun, and how much of it is used.
  unsigned char block_[64];
  size_t blockUsed_ = 64;
  uint32_t counter_ = 1;
  uint64_t adSize_;
  uint64_t total_ = 0;
};

}  // namespace tresoria

#endif  // TRESORIA_STORE_SEAL_SEAL_STREAM_H_
