#include "store/scramble.h"

#include <cstring>
#include <memory>

namespace tresoria {
namespace {

// Sixteen bytes at a time in one SSE2 register (the x86-64 baseline); four
// of them per step so the loop's own overhead stays small. Written out with
// vector types so it is vectorised whatever the optimiser's cost model says.
typedef unsigned char Lane __attribute__((vector_size(16)));
constexpr size_t kStep = 4 * sizeof(Lane);

}  // namespace

void ShiftBytes(unsigned char* data, size_t n, unsigned char delta) {
  const Lane add = Lane{} + delta;
  size_t i = 0;
  for (; i + kStep <= n; i += kStep) {
    Lane a, b, c, d;
    std::memcpy(&a, data + i, sizeof a);
    std::memcpy(&b, data + i + 16, sizeof b);
    std::memcpy(&c, data + i + 32, sizeof c);
    std::memcpy(&d, data + i + 48, sizeof d);
    a += add;
    b += add;
    c += add;
    d += add;
    std::memcpy(data + i, &a, sizeof a);
    std::memcpy(data + i + 16, &b, sizeof b);
    std::memcpy(data + i + 32, &c, sizeof c);
    std::memcpy(data + i + 48, &d, sizeof d);
  }
  for (; i < n; ++i) data[i] = static_cast<unsigned char>(data[i] + delta);
}

void StreamShifted(ReadableFile* in, WritableFile& out, unsigned char delta, uint64_t total,
                   const ProgressFn& progress) {
  auto buf = std::make_unique_for_overwrite<unsigned char[]>(kScrambleBlock);
  // Reserving the whole size first makes a full disk fail before the first
  // write, and spares the file system allocating blocks late, at the rename
  // (where replacing a file makes ext4 allocate them, a pause as long as the copy).
  out.Preallocate(total);
  uint64_t done = 0;
  while (true) {
    if (progress && !progress(done, total)) throw Cancelled();
    size_t got = in->Read(reinterpret_cast<char*>(buf.get()), kScrambleBlock);
    if (got == 0) return;
    ShiftBytes(buf.get(), got, delta);
    out.Append(reinterpret_cast<const char*>(buf.get()), got);
    done += got;
  }
}

}  // namespace tresoria
