#ifndef TRESORIA_STORE_SEAL_SECRET_H_
#define TRESORIA_STORE_SEAL_SECRET_H_

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace tresoria {

// The one holder of every secret this program handles: the access code
// entered, a new code and its verification, the vault key, the recovery
// key. Its bytes live in memory of their own (sodium_malloc): locked so they
// are never swapped out, left out of core dumps, fenced by guard pages, and
// wiped when they go. It moves but never copies, and it never turns into a
// std::string: View() is for the one call that needs the bytes, not to keep.
class Secret {
 public:
  // `size` zero bytes, for a key to be written into. Throws CryptoError
  // (kNoGuardedMemory) when the memory cannot be had, as every constructor.
  explicit Secret(size_t size);
  // A copy of `text`; the text itself is left as it is.
  explicit Secret(std::string_view text);
  // Empty, with room for `capacity` bytes to be appended.
  static Secret WithRoom(size_t capacity);
  // A copy of what a toolkit's box or a file's line handed over as ordinary
  // bytes, which are wiped where they stand (a string's whole capacity).
  static Secret Take(std::span<char> text);
  static Secret Take(std::string& text);

  ~Secret();
  // The moved-from holder is left empty, with no memory of its own.
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  unsigned char* data() { return data_; }
  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  std::string_view View() const;

  // Adds `c` at the end; false, and nothing changes, when the room is full:
  // the bytes never move to a larger buffer, which would leave a copy behind.
  bool Append(char c);
  // The last byte goes, wiped; nothing happens when empty.
  void PopBack();
  // `bytes` go in before byte `at`, the rest moving up within the room;
  // false, and nothing changes, when they do not fit or `at` is past the end.
  bool Insert(size_t at, std::string_view bytes);
  // Up to `count` bytes from `at` go, the rest moving down; the bytes freed
  // at the end are wiped.
  void Erase(size_t at, size_t count);
  // Every byte wiped; the room stays.
  void Clear();

  // Same size and bytes, compared in constant time.
  bool Matches(const Secret& other) const;

  // Test seam: while set, called with a holder's bytes just wiped, before
  // they are freed (destruction, or a move over it), so that a test sees
  // them wiped without reading freed memory. Unset in the program.
  static void SetWipeWatcher(std::function<void(const unsigned char*, size_t)> watcher);
  // Test seam: calls `visit` with each live holder's memory (its room), so
  // that a scan of the process's own memory can leave guarded memory out.
  // Not to be called from `visit`.
  static void ForEachHeld(const std::function<void(const unsigned char*, size_t)>& visit);

 private:
  Secret(size_t capacity, size_t size);
  void Release();

  unsigned char* data_;
  size_t size_;
  size_t capacity_;
};

// Overwrites text that a toolkit or a file's line handed over as a
// std::string and that is no Secret's, where it stands (its whole capacity:
// a shorter value may have followed a longer one), then empties it.
void Wipe(std::string& text);

}  // namespace tresoria

#endif  // TRESORIA_STORE_SEAL_SECRET_H_
