/*
 * Seals or opens a stream in pieces with XChaCha20-Poly1305 (IETF). The constructor makes the
 * HChaCha20 subkey from the nonce's first 16 bytes and a 12-byte nonce of four zeros and the
 * nonce's last 8 bytes. It keys Poly1305 from the keystream's block 0 and takes in the additional
 * data padded to 16. Update ciphers each piece in place and authenticates its ciphertext. Tag,
 * through Finish or Verify, pads, adds both lengths and ends the state, so it must come after
 * every Update. A long enough piece moves the keystream and the tag onto threads of their own.
 */
#include "store/seal/seal_stream.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "store/seal/crypto_error.h"
#include "store/seal/keystream_ahead.h"
#include "store/seal/mac_beside.h"
#include "store/seal/sodium_ready.h"

namespace tresoria {
namespace {

const unsigned char kZeros[16] = {};

void PutLe64(unsigned char* out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

SealStream::SealStream(Direction direction, const unsigned char* key, const unsigned char* nonce,
                       const unsigned char* ad, size_t adSize, unsigned threads)
    : direction_(direction),
      adSize_(adSize),
      threads_(threads > 0 ? threads : std::min(CoresAvailable(), kSealThreadsMost)) {
  EnsureSodium();
  CheckSodium(crypto_core_hchacha20(subkey_, nonce, key, nullptr), CryptoFailure::kSubkeyNotMade);
  std::memset(nonce_, 0, 4);
  std::memcpy(nonce_ + 4, nonce + crypto_core_hchacha20_INPUTBYTES, 8);
  unsigned char macKey[64];
  const int made = crypto_stream_chacha20_ietf(macKey, sizeof macKey, nonce_, subkey_);
  const int keyed = made == 0 ? crypto_onetimeauth_poly1305_init(&mac_, macKey) : -1;
  sodium_memzero(macKey, sizeof macKey);
  CheckSodium(made, CryptoFailure::kStreamFailed);
  CheckSodium(keyed, CryptoFailure::kTagNotComputed);
  Mac(ad, adSize);
  // Pads the data to 16 bytes: 20 bytes of it get (16 - 20) & 15 = 12 zeros, and 32 get none.
  Mac(kZeros, (0x10 - adSize) & 0xf);
}

SealStream::SealStream(Direction direction, const unsigned char* key, const unsigned char* nonce,
                       const std::string& ad)
    : SealStream(direction, key, nonce, reinterpret_cast<const unsigned char*>(ad.data()),
                 ad.size()) {}

SealStream::SealStream(Direction direction, const Secret& key, const SealNote& note)
    : SealStream(direction, key.data(), note.nonce.data(), SealAdditionalData(note)) {}

void SealStream::Mac(const unsigned char* data, size_t size) {
  if (macBeside_) {
    macBeside_->Add(data, size);
    return;
  }
  CheckSodium(crypto_onetimeauth_poly1305_update(&mac_, data, size),
              CryptoFailure::kTagNotComputed);
}

SealStream::~SealStream() {
  // The threads first: the tag's may still be reading the state.
  macBeside_.reset();
  ahead_.reset();
  sodium_memzero(subkey_, sizeof subkey_);
  sodium_memzero(block_, sizeof block_);
  sodium_memzero(&mac_, sizeof mac_);
}

void SealStream::Update(unsigned char* data, size_t size) {
  if (size == 0) return;
  // Compared as a subtraction so that total_ + size cannot overflow.
  if (size > kSealMaxBytes - total_) throw CryptoError(CryptoFailure::kTooLongToSeal);
  total_ += size;
  // The tag is over ciphertext, so it is taken before the XOR when opening and after it when
  // sealing.
  if (direction_ == Direction::kOpen) Mac(data, size);
  Xor(data, size);
  if (direction_ == Direction::kSeal) Mac(data, size);
}

void SealStream::Xor(unsigned char* data, size_t size) {
  if (ahead_) {
    ahead_->Xor(data, size);
    return;
  }
  // What is left of a block begun by the last piece.
  while (size > 0 && blockUsed_ < sizeof block_) {
    *data++ ^= block_[blockUsed_++];
    --size;
  }
  // This is tried once, and only after the partial block is used up, so the threads start at
  // counter_ on a block's start.
  if (!aheadTried_ && threads_ > 1 && size >= kSealThreadsFrom) {
    // Threads only for a stream long enough to want them, taking over at a
    // block's start.
    aheadTried_ = true;
    try {
      ahead_ = std::make_unique<KeystreamAhead>(threads_, nonce_, subkey_, counter_);
      // Where only this throws, the keystream is still made ahead, and Mac goes on updating the
      // state on this thread.
      macBeside_ = std::make_unique<MacBeside>(&mac_);
    } catch (const std::system_error&) {
      // No thread to be had: this one does what is left without, as before.
    }
    if (ahead_) {
      ahead_->Xor(data, size);
      return;
    }
  }
  // Of 150 bytes, 128 take blocks counter_ and counter_ + 1. The last 22 use a fresh block at
  // counter_ + 2, and the next piece begins with that block's bytes 22 to 63.
  const size_t whole = size / 64;
  if (whole > 0) {
    CheckSodium(
        crypto_stream_chacha20_ietf_xor_ic(data, data, whole * 64, nonce_, counter_, subkey_),
        CryptoFailure::kStreamFailed);
    counter_ += static_cast<uint32_t>(whole);
    data += whole * 64;
    size -= whole * 64;
  }
  if (size > 0) {
    std::memset(block_, 0, sizeof block_);
    CheckSodium(crypto_stream_chacha20_ietf_xor_ic(block_, block_, sizeof block_, nonce_, counter_,
                                                   subkey_),
                CryptoFailure::kStreamFailed);
    ++counter_;
    for (blockUsed_ = 0; blockUsed_ < size; ++blockUsed_) data[blockUsed_] ^= block_[blockUsed_];
  }
}

SealTag SealStream::Tag() {
  if (macBeside_) {
    // Drained and dropped first, so the padding and lengths follow all the ciphertext in the
    // state, and later Mac calls update it on this thread.
    macBeside_->Drain();
    macBeside_.reset();
  }
  Mac(kZeros, (0x10 - total_) & 0xf);
  unsigned char lengths[16];
  PutLe64(lengths, adSize_);
  PutLe64(lengths + 8, total_);
  Mac(lengths, sizeof lengths);
  SealTag tag;
  CheckSodium(crypto_onetimeauth_poly1305_final(&mac_, tag.data()), CryptoFailure::kTagNotComputed);
  return tag;
}

SealTag SealStream::Finish() { return Tag(); }

bool SealStream::Verify(const SealTag& tag) {
  SealTag computed = Tag();
  // crypto_verify_16 compares in constant time, and the computed tag is then wiped.
  const bool same = crypto_verify_16(computed.data(), tag.data()) == 0;
  sodium_memzero(computed.data(), computed.size());
  return same;
}

}  // namespace tresoria
