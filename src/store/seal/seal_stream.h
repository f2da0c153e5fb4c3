#ifndef TRESORIA_STORE_SEAL_SEAL_STREAM_H_
#define TRESORIA_STORE_SEAL_SEAL_STREAM_H_

#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "store/seal/seal_note.h"
#include "store/seal/secret.h"

namespace tresoria {

// The block counter is 32 bits wide and block 0 keys the tag, so a sealed
// file holds at most 2^32 - 1 blocks of 64 bytes: libsodium's own bound for
// ChaCha20-Poly1305 (IETF).
constexpr uint64_t kSealMaxBytes = (uint64_t{1} << 32) * 64 - 64;
static_assert(sizeof(size_t) < 8 ||
              kSealMaxBytes == crypto_aead_chacha20poly1305_ietf_MESSAGEBYTES_MAX);
// The 24-byte nonce is HChaCha20's input, then the IETF nonce's last 8 bytes.
static_assert(kSealNonceBytes == crypto_core_hchacha20_INPUTBYTES + 8 &&
              crypto_stream_chacha20_ietf_NONCEBYTES == 4 + 8);
static_assert(kSealKeyBytes == crypto_core_hchacha20_KEYBYTES &&
              crypto_core_hchacha20_OUTPUTBYTES == crypto_stream_chacha20_ietf_KEYBYTES);

using SealTag = std::array<unsigned char, kSealTagBytes>;

class KeystreamAhead;
class MacBeside;

// The most threads one stream makes keystream on: four make it several
// times faster than a disk takes it, and more only wake more often.
constexpr unsigned kSealThreadsMost = 4;
// The piece that starts a stream's threads: a shorter file is done before
// they would have started.
constexpr size_t kSealThreadsFrom = 64 << 10;

// Length-preserving authenticated encryption of one file's bytes in a
// single streaming pass: XChaCha20 for the bytes, Poly1305 over the
// ciphertext, keyed as XChaCha20-Poly1305 (IETF) is, so that for an input
// held whole the bytes and the tag are those of libsodium's one-shot
// crypto_aead_xchacha20poly1305_ietf_encrypt_detached with the same
// additional data. The bytes may come in pieces of any size.
//
// From a piece of kSealThreadsFrom bytes on, the keystream is made ahead on
// several threads (KeystreamAhead) and Poly1305 runs on one more, a piece
// behind (MacBeside); a short stream starts no thread. Memory is bounded
// whatever the length: 128 KiB of keystream per thread, 512 KiB of
// ciphertext waiting for the tag, and the threads' stacks.
class SealStream {
 public:
  enum class Direction { kSeal, kOpen };

  // REQUIRES: key is kSealKeyBytes long, nonce kSealNonceBytes; `ad`, the
  // additional data the tag also covers, is read only here. `threads`: how
  // many make keystream, 1 for the calling thread alone (the tag with it),
  // 0 for as many as the cores this process may use (at most
  // kSealThreadsMost); the bytes and the tag are the same whatever it is.
  // Throws CryptoError where a libsodium call fails.
  SealStream(Direction direction, const unsigned char* key, const unsigned char* nonce,
             const unsigned char* ad, size_t adSize, unsigned threads = 0);
  // A sealed file's stream: under the vault key, with the note's nonce and
  // the note's additional data (SealAdditionalData). The one way the vault
  // seals and opens a file.
  // REQUIRES: key is kSealKeyBytes long.
  SealStream(Direction direction, const Secret& key, const SealNote& note);
  ~SealStream();
  SealStream(const SealStream&) = delete;
  SealStream& operator=(const SealStream&) = delete;

  // Seals or opens the next `size` bytes where they stand; they are the
  // caller's again when it returns. Throws CryptoError (kTooLongToSeal)
  // past kSealMaxBytes.
  void Update(unsigned char* data, size_t size);

  // After the last Update: the tag over everything seen (kSeal).
  SealTag Finish();
  // After the last Update: whether `tag` is the one over the ciphertext
  // seen, compared in constant time (kOpen). A false answer means the bytes
  // given out by Update are not to be used.
  bool Verify(const SealTag& tag);

 private:
  SealStream(Direction direction, const unsigned char* key, const unsigned char* nonce,
             const std::string& ad);
  void Mac(const unsigned char* data, size_t size);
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
  unsigned threads_;
  bool aheadTried_ = false;
  std::unique_ptr<KeystreamAhead> ahead_;
  std::unique_ptr<MacBeside> macBeside_;
};

}  // namespace tresoria

#endif  // TRESORIA_STORE_SEAL_SEAL_STREAM_H_
