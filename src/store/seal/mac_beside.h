#ifndef TRESORIA_STORE_SEAL_MAC_BESIDE_H_
#define TRESORIA_STORE_SEAL_MAC_BESIDE_H_

#include <sodium.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

namespace tresoria {

// Poly1305 on a thread of its own, over copies of the bytes it is given,
// so that the caller's buffer is free again at once and the tag is computed
// while the next bytes are ciphered, read and written. The copies are
// ciphertext only. Memory stays kSlots * kSlotBytes whatever the length.
class MacBeside {
 public:
  static constexpr size_t kSlotBytes = 64 << 10;
  static constexpr unsigned kSlots = 8;

  // REQUIRES: `state` outlives this and is touched by nobody else until
  // Drain returns or this is gone. Throws std::system_error where the
  // thread cannot be made.
  explicit MacBeside(crypto_onetimeauth_poly1305_state* state);
  // Joins the thread, the bytes not yet taken in dropped (a stream given
  // up). The state is then as unfinished as the stream.
  ~MacBeside();
  MacBeside(const MacBeside&) = delete;
  MacBeside& operator=(const MacBeside&) = delete;

  // Copies the bytes for the thread, waiting for a free slot where all are
  // taken. Throws CryptoError (kTagNotComputed) where an update failed.
  void Add(const unsigned char* data, size_t size);
  // Waits until everything added is in the state. Throws as Add does.
  void Drain();

 private:
  void Work();
  void ThrowIfFailed();

  crypto_onetimeauth_poly1305_state* state_;
  std::unique_ptr<unsigned char[]> slots_;
  size_t sizes_[kSlots] = {};
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned first_ = 0;  // the oldest slot filled
  unsigned filled_ = 0;
  unsigned waiting_ = 0;  // callers in Add or Drain
  bool failed_ = false;
  bool stop_ = false;
  std::thread thread_;  // last: it starts once the rest is made
};

}  // namespace tresoria

#endif  // TRESORIA_STORE_SEAL_MAC_BESIDE_H_
