/*
 * Holds secrets in sodium_malloc memory that is zeroed when allocated and wiped before it is
 * freed. It also keeps a process-wide map, under a mutex, from each live holder's memory to its
 * allocated size, so tests can list or watch that memory. Every constructor goes through the
 * private (capacity, size) one, which allocates at least one byte. Release is the single exit,
 * used by both the destructor and move assignment, and edits keep all bytes within the fixed room
 * and zero what they vacate.
 */
#include "store/seal/secret.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "store/seal/crypto_error.h"
#include "store/seal/sodium_ready.h"

namespace tresoria {
namespace {

std::function<void(const unsigned char*, size_t)>& WipeWatcher() {
  static std::function<void(const unsigned char*, size_t)> watcher;
  return watcher;
}

// Every live holder's memory and its size, for ForEachHeld. Holders may be
// made on more than one thread.
struct Held {
  std::mutex lock;
  std::map<const unsigned char*, size_t> blocks;
};
Held& HeldBlocks() {
  // Allocated and never deleted, so a holder destroyed during static destruction can still lock
  // the mutex and erase its entry.
  static Held* held = new Held;
  return *held;
}

}  // namespace

Secret::Secret(size_t capacity, size_t size) : size_(size), capacity_(capacity) {
  EnsureSodium();
  // One byte at least: an empty holder still has memory of its own, so that
  // data() is never null while it lives.
  data_ = static_cast<unsigned char*>(sodium_malloc(capacity == 0 ? 1 : capacity));
  if (data_ == nullptr) throw CryptoError(CryptoFailure::kNoGuardedMemory);
  sodium_memzero(data_, capacity == 0 ? 1 : capacity);
  Held& held = HeldBlocks();
  const std::lock_guard<std::mutex> guard(held.lock);
  held.blocks[data_] = capacity == 0 ? 1 : capacity;
}

Secret::Secret(size_t size) : Secret(size, size) {}

Secret::Secret(std::string_view text) : Secret(text.size(), text.size()) {
  if (!text.empty()) std::memcpy(data_, text.data(), text.size());
}

Secret Secret::WithRoom(size_t capacity) { return Secret(capacity, 0); }

Secret Secret::Take(std::span<char> text) {
  Secret secret(std::string_view(text.data(), text.size()));
  if (!text.empty()) sodium_memzero(text.data(), text.size());
  return secret;
}

Secret Secret::Take(std::string& text) {
  Secret secret{std::string_view(text)};
  Wipe(text);
  return secret;
}

Secret::~Secret() { Release(); }

Secret::Secret(Secret&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void Secret::Release() {
  if (data_ == nullptr) return;
  // The same size the constructor allocated: a zero-capacity holder still owns one byte.
  const size_t held = capacity_ == 0 ? 1 : capacity_;
  sodium_memzero(data_, held);
  // Called after the wipe and before sodium_free, so the watcher reads memory that is still
  // mapped.
  if (WipeWatcher()) WipeWatcher()(data_, held);
  {
    Held& blocks = HeldBlocks();
    const std::lock_guard<std::mutex> guard(blocks.lock);
    // Removed before the free and under the lock, so ForEachHeld never visits freed memory.
    blocks.blocks.erase(data_);
  }
  sodium_free(data_);
  data_ = nullptr;
}

std::string_view Secret::View() const {
  return data_ == nullptr ? std::string_view()
                          : std::string_view(reinterpret_cast<const char*>(data_), size_);
}

bool Secret::Append(char c) {
  if (size_ >= capacity_) return false;
  data_[size_++] = static_cast<unsigned char>(c);
  return true;
}

void Secret::PopBack() {
  if (size_ > 0) data_[--size_] = 0;
}

bool Secret::Insert(size_t at, std::string_view bytes) {
  // Written as a difference so that size_ + bytes.size() cannot overflow; with capacity 8 and size
  // 5, three bytes fit and four are refused.
  if (at > size_ || bytes.size() > capacity_ - size_) return false;
  if (bytes.empty()) return true;
  // With size 5, at 2 and "ab", bytes 2..4 move up to 4..6, "ab" lands at 2, and the size becomes
  // 7.
  std::memmove(data_ + at + bytes.size(), data_ + at, size_ - at);
  std::memcpy(data_ + at, bytes.data(), bytes.size());
  size_ += bytes.size();
  return true;
}

void Secret::Erase(size_t at, size_t count) {
  if (at >= size_ || count == 0) return;
  // Clamped to the bytes present: with size 6, at 4 and count 10, two bytes are removed.
  count = std::min(count, size_ - at);
  std::memmove(data_ + at, data_ + at + count, size_ - at - count);
  size_ -= count;
  sodium_memzero(data_ + size_, count);
}

void Secret::Clear() {
  if (data_ != nullptr) sodium_memzero(data_, capacity_);
  size_ = 0;
}

bool Secret::Matches(const Secret& other) const {
  // Only the contents are compared in constant time; a size mismatch returns at once. Two empty
  // holders match without touching memory, which may be null after a move.
  if (size_ != other.size_) return false;
  return size_ == 0 || sodium_memcmp(data_, other.data_, size_) == 0;
}

void Secret::SetWipeWatcher(std::function<void(const unsigned char*, size_t)> watcher) {
  WipeWatcher() = std::move(watcher);
}

void Secret::ForEachHeld(const std::function<void(const unsigned char*, size_t)>& visit) {
  Held& held = HeldBlocks();
  const std::lock_guard<std::mutex> guard(held.lock);
  for (const auto& [at, size] : held.blocks) visit(at, size);
}

void Wipe(std::string& text) {
  if (text.capacity() > 0) sodium_memzero(text.data(), text.capacity());
  text.clear();
}

}  // namespace tresoria
