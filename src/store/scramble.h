#ifndef TRESORIA_STORE_SCRAMBLE_H_
#define TRESORIA_STORE_SCRAMBLE_H_

#include <cstddef>
#include <cstdint>
#include <functional>

#include "store/env.h"

namespace tresoria {

// Size of the blocks a file is streamed in: memory stays constant whatever
// the file's size. Small enough to stay in the CPU's cache between the read,
// the shift and the write (a 1 MiB block measured five times slower).
constexpr size_t kScrambleBlock = 128 << 10;

// Adds `delta` to each of the n bytes, modulo 256.
void ShiftBytes(unsigned char* data, size_t n, unsigned char delta);

// Copies `in` to `out` with every byte shifted by `delta`, block by block.
// Asks `progress` (when set) before the first block and after each one how
// far it is; a false answer throws Cancelled before anything more is written.
void StreamShifted(ReadableFile* in, WritableFile& out, unsigned char delta, uint64_t total,
                   const std::function<bool(uint64_t, uint64_t)>& progress);

}  // namespace tresoria

#endif  // TRESORIA_STORE_SCRAMBLE_H_
