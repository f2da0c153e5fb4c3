#ifndef TRESORIA_STORE_SEAL_GUARDED_BYTES_H_
#define TRESORIA_STORE_SEAL_GUARDED_BYTES_H_

#include <cstddef>

namespace tresoria {

// Secret bytes in memory of their own: locked so it is never swapped out,
// left out of core dumps, fenced by guard pages, and wiped when freed.
class GuardedBytes {
 public:
  // Zero-filled. Throws IoError when the memory cannot be had.
  explicit GuardedBytes(size_t size);
  ~GuardedBytes();
  GuardedBytes(GuardedBytes&& other) noexcept;
  GuardedBytes& operator=(GuardedBytes&& other) noexcept;
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  unsigned char* data() { return data_; }
  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  unsigned char* data_;
  size_t size_;
};

}  // namespace tresoria

#endif  // TRESORIA_STORE_SEAL_GUARDED_BYTES_H_
