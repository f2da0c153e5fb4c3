#ifndef TRESORIA_STORE_BASE_PROGRESS_H_
#define TRESORIA_STORE_BASE_PROGRESS_H_

#include <cstdint>
#include <functional>
#include <stdexcept>

namespace tresoria {

// Told between blocks how many of the file's bytes are done; returning false
// asks to cancel, which throws Cancelled and leaves everything as it was.
using ProgressFn = std::function<bool(uint64_t done, uint64_t total)>;

// A long operation stopped on the user's request, before anything changed.
class Cancelled : public std::runtime_error {
 public:
  Cancelled() : std::runtime_error("Nothing was changed") {}
};

// Locking or unlocking a file at least this large is long work: both front
// ends show a progress box with a Cancel key for it.
inline constexpr uint64_t kLongWorkBytes = uint64_t{64} << 20;

}  // namespace tresoria

#endif  // TRESORIA_STORE_BASE_PROGRESS_H_
