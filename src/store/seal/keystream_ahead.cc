#include "store/seal/keystream_ahead.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "store/seal/crypto_error.h"

#ifdef __linux__
#include <sched.h>
#endif

namespace tresoria {
namespace {

constexpr uint64_t kBlocksPerSlot = KeystreamAhead::kSlotBytes / 64;
constexpr uint64_t kBlockLimit = uint64_t{1} << 32;

// Sixteen bytes at a time, written with vector types so that it is
// vectorised whatever the optimiser's cost model says.
typedef unsigned char Lane __attribute__((vector_size(16)));

void XorInto(unsigned char* data, const unsigned char* keystream, size_t n) {
  size_t i = 0;
  for (; i + 4 * sizeof(Lane) <= n; i += 4 * sizeof(Lane)) {
    Lane d[4], k[4];
    std::memcpy(d, data + i, sizeof d);
    std::memcpy(k, keystream + i, sizeof k);
    for (int j = 0; j < 4; ++j) d[j] ^= k[j];
    std::memcpy(data + i, d, sizeof d);
  }
  for (; i < n; ++i) data[i] ^= keystream[i];
}

}  // namespace

unsigned CoresAvailable() {
#ifdef __linux__
  // Held to fewer cores (taskset, a container's cpuset), the process is not
  // helped by more threads than it may run at once.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

KeystreamAhead::KeystreamAhead(unsigned threads, const unsigned char* nonce,
                               const unsigned char* subkey, uint32_t counter)
    : nonce_(nonce),
      subkey_(subkey),
      counter_(counter),
      slots_(threads * kSlotsPerThread),
      ring_(std::make_unique_for_overwrite<unsigned char[]>(slots_ * kSlotBytes)),
      made_(std::make_unique<bool[]>(slots_)) {
  try {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  } catch (...) {
    Stop();
    throw;
  }
}

KeystreamAhead::~KeystreamAhead() { Stop(); }

void KeystreamAhead::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  room_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  sodium_memzero(ring_.get(), slots_ * kSlotBytes);
}

size_t KeystreamAhead::SlotLength(uint64_t slot) const {
  const uint64_t first = counter_ + slot * kBlocksPerSlot;
  if (first >= kBlockLimit) return 0;
  return static_cast<size_t>(std::min(kBlocksPerSlot, kBlockLimit - first) * 64);
}

unsigned char* KeystreamAhead::SlotAt(uint64_t slot) const {
  return ring_.get() + (slot % slots_) * kSlotBytes;
}

bool KeystreamAhead::Make(uint64_t slot) const {
  unsigned char* at = SlotAt(slot);
  const size_t length = SlotLength(slot);
  std::memset(at, 0, length);
  return crypto_stream_chacha20_ietf_xor_ic(at, at, length, nonce_,
                                            static_cast<uint32_t>(counter_ + slot * kBlocksPerSlot),
                                            subkey_) == 0;
}

void KeystreamAhead::Xor(unsigned char* data, size_t size) {
  while (size > 0) {
    const size_t length = SlotLength(inUse_);
    if (length == 0) throw CryptoError(CryptoFailure::kTooLongToSeal);
    if (usedOfSlot_ == 0) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (nextToMake_ == inUse_) {
        // No thread has begun it (all busy, or held off the cores): waiting
        // would cost more than making it here.
        ++nextToMake_;
        lock.unlock();
        if (!Make(inUse_)) throw CryptoError(CryptoFailure::kStreamFailed);
      } else {
        madeOne_.wait(lock, [this] { return made_[inUse_ % slots_] || failed_; });
        if (failed_) throw CryptoError(CryptoFailure::kStreamFailed);
      }
    }
    const size_t n = std::min(size, length - usedOfSlot_);
    XorInto(data, SlotAt(inUse_) + usedOfSlot_, n);
    data += n;
    size -= n;
    usedOfSlot_ += n;
    if (usedOfSlot_ == length) {
      std::lock_guard<std::mutex> lock(mutex_);
      made_[inUse_ % slots_] = false;
      ++inUse_;
      usedOfSlot_ = 0;
      // The threads are woken together once there is a slot for each, not
      // one at every slot: a wake costs this thread a system call.
      if (idle_ > 0 && inUse_ + slots_ - nextToMake_ >= std::min<uint64_t>(idle_, slots_ / 2)) {
        room_.notify_all();
      }
    }
  }
}

void KeystreamAhead::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    ++idle_;
    room_.wait(lock, [this] {
      return stop_ || (nextToMake_ < inUse_ + slots_ && SlotLength(nextToMake_) > 0);
    });
    --idle_;
    if (stop_) return;
    const uint64_t slot = nextToMake_++;
    lock.unlock();
    const bool ok = Make(slot);
    lock.lock();
    made_[slot % slots_] = true;
    failed_ = failed_ || !ok;
    // The caller waits for no slot but the one it uses next.
    if (slot == inUse_ || !ok) madeOne_.notify_one();
  }
}

}  // namespace tresoria
