/*
 * Owns a block of libsodium guarded memory, frees it on destruction or move-assignment, and leaves
 * moved-from objects empty.
 */
#include "store/seal/guarded_bytes.h"

#include <sodium.h>

#include <utility>

#include "store/base/io_error.h"
#include "store/seal/sodium_ready.h"

namespace tresoria {

GuardedBytes::GuardedBytes(size_t size) : size_(size) {
  // libsodium must be initialised before sodium_malloc is called.
  EnsureSodium();
  data_ = static_cast<unsigned char*>(sodium_malloc(size));
  if (data_ == nullptr)
    throw IoError::Other(ErrorKind::kOther, kOutOfMemoryNumber, "guarded memory");
  // Zeroed here so the block starts zero-filled, as the header promises.
  sodium_memzero(data_, size);
}

GuardedBytes::~GuardedBytes() {
  if (data_ != nullptr) sodium_free(data_);
}

GuardedBytes::GuardedBytes(GuardedBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

GuardedBytes& GuardedBytes::operator=(GuardedBytes&& other) noexcept {
  if (this != &other) {
    // The block held before is freed first; the self-move check keeps it from freeing its own
    // data.
    if (data_ != nullptr) sodium_free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

}  // namespace tresoria
