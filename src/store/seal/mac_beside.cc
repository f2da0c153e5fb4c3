/*
 * Add copies the caller's bytes into a ring of kSlots buffers, and a worker thread feeds each
 * filled buffer, oldest first, to crypto_onetimeauth_poly1305_update on the shared state; Drain
 * waits until the ring is empty. One mutex guards first_, filled_, waiting_, failed_ and stop_,
 * and the single condition variable changed_ wakes both the caller and the worker.
 */
#include "store/seal/mac_beside.h"

#include <algorithm>
#include <cstring>

#include "store/seal/crypto_error.h"

namespace tresoria {

MacBeside::MacBeside(crypto_onetimeauth_poly1305_state* state)
    : state_(state),
      slots_(std::make_unique_for_overwrite<unsigned char[]>(kSlots * kSlotBytes)),
      thread_([this] { Work(); }) {}

MacBeside::~MacBeside() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void MacBeside::ThrowIfFailed() {
  if (failed_) throw CryptoError(CryptoFailure::kTagNotComputed);
}

void MacBeside::Add(const unsigned char* data, size_t size) {
  while (size > 0) {
    unsigned slot;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (filled_ == kSlots) {
        // Woken only once half the slots are free: a wake for every slot
        // would cost the thread beside as much as the slot itself.
        ++waiting_;
        changed_.wait(lock, [this] { return filled_ <= kSlots / 2 || failed_; });
        --waiting_;
      }
      ThrowIfFailed();
      // With first_ 6 and filled_ 3 the next free slot is (6 + 3) % 8 = 1.
      slot = (first_ + filled_) % kSlots;
    }
    // A slot not yet filled is the caller's alone.
    const size_t n = std::min(size, kSlotBytes);
    std::memcpy(slots_.get() + slot * kSlotBytes, data, n);
    sizes_[slot] = n;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++filled_;
    }
    changed_.notify_all();
    data += n;
    size -= n;
  }
}

void MacBeside::Drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++waiting_;
  // The worker lowers filled_ only after its update returns, so at zero every byte added is in the
  // state.
  changed_.wait(lock, [this] { return filled_ == 0 || failed_; });
  --waiting_;
  ThrowIfFailed();
}

void MacBeside::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return filled_ > 0 || stop_; });
    // stop_ is tested before filled_, so slots still filled when this is destroyed are never fed
    // to the state.
    if (stop_) return;
    const unsigned slot = first_;
    lock.unlock();
    // The update runs unlocked; Add cannot reuse this slot until filled_ is decremented below.
    const bool ok = crypto_onetimeauth_poly1305_update(state_, slots_.get() + slot * kSlotBytes,
                                                       sizes_[slot]) == 0;
    lock.lock();
    failed_ = failed_ || !ok;
    first_ = (first_ + 1) % kSlots;
    --filled_;
    if (waiting_ > 0 && (filled_ <= kSlots / 2 || failed_)) changed_.notify_all();
  }
}

}  // namespace tresoria
