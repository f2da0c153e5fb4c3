// Shifts a buffer with the store's scrambling loop, for callgrind to count
// the loop's instructions per byte.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "store/files/scramble.h"

int main(int argc, char** argv) {
  const size_t bytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : (64u << 20);
  std::vector<unsigned char> buf(bytes);
  for (size_t i = 0; i < bytes; ++i) buf[i] = static_cast<unsigned char>(i * 131);
  for (size_t off = 0; off < bytes; off += tresoria::kScrambleBlock) {
    size_t n = bytes - off < tresoria::kScrambleBlock ? bytes - off : tresoria::kScrambleBlock;
    tresoria::ShiftBytes(buf.data() + off, n, 0x5A);
  }
  unsigned sum = 0;
  for (size_t i = 0; i < bytes; i += 4096) sum += buf[i];
  std::printf("%u\n", sum);
  return 0;
}
