#ifndef TRESORIA_STORE_SEAL_KEYSTREAM_AHEAD_H_
#define TRESORIA_STORE_SEAL_KEYSTREAM_AHEAD_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tresoria {

// The cores this process may run on (its affinity, where the system has
// one), at least 1.
unsigned CoresAvailable();

// ChaCha20 (IETF) keystream made ahead of its use by threads of its own,
// each making a slot of it at a time: the keystream at one block counter
// does not depend on the blocks before it, so it is made in parallel while
// the bytes it is for are still being read. The caller XORs slots already
// made, and makes a slot no thread has begun itself, so that a thread kept
// off the cores (a busy machine, fewer cores than threads) does not hold it
// up. Memory: kSlotBytes * kSlotsPerThread per thread.
class KeystreamAhead {
 public:
  static constexpr size_t kSlotBytes = 64 << 10;
  // One slot being made and one made and waiting, for each thread.
  static constexpr unsigned kSlotsPerThread = 2;

  // REQUIRES: threads >= 1; nonce and subkey outlive this. The keystream
  // starts at block `counter` and stops before block 2^32, as the cipher's
  // does. Throws std::system_error where a thread cannot be made (none is
  // left running).
  KeystreamAhead(unsigned threads, const unsigned char* nonce, const unsigned char* subkey,
                 uint32_t counter);
  // Stops and joins the threads and wipes the keystream held.
  ~KeystreamAhead();
  KeystreamAhead(const KeystreamAhead&) = delete;
  KeystreamAhead& operator=(const KeystreamAhead&) = delete;

  // XORs the next `size` bytes of the keystream into `data`, waiting for
  // slots not yet made. Throws CryptoError (kStreamFailed) where libsodium
  // refused a slot, and (kTooLongToSeal) past block 2^32 - 1.
  void Xor(unsigned char* data, size_t size);

 private:
  size_t SlotLength(uint64_t slot) const;
  unsigned char* SlotAt(uint64_t slot) const;
  bool Make(uint64_t slot) const;
  void Work();
  void Stop();

  const unsigned char* nonce_;
  const unsigned char* subkey_;
  const uint64_t counter_;
  const unsigned slots_;
  std::unique_ptr<unsigned char[]> ring_;
  std::unique_ptr<bool[]> made_;  // by slot of the ring
  std::mutex mutex_;
  std::condition_variable room_;     // a slot given back: for the threads
  std::condition_variable madeOne_;  // the slot in use made: for the caller
  uint64_t nextToMake_ = 0;          // slots counted from the first
  uint64_t inUse_ = 0;
  size_t usedOfSlot_ = 0;  // the caller's alone
  unsigned idle_ = 0;      // threads waiting for a slot to make
  bool failed_ = false;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tresoria

#endif  // TRESORIA_STORE_SEAL_KEYSTREAM_AHEAD_H_
