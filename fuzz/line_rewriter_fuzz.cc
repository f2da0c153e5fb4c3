// Checks the block-wise line rewrite against the plain line rules, with
// blocks small enough that every edge case falls across a block boundary.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "store/files/line_rewriter.h"
#include "store/platform/env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tresoria;
  if (size < 2) return 0;
  // Blocks of 1 to 16 bytes, so a "\r\n" pair or the end mark often splits across two reads.
  const size_t block = 1 + data[0] % 16;
  // The low three bits give a drop name of 0 to 7 bytes, and the top bit picks whether it is used,
  // so an empty drop name is tested apart from having none.
  size_t dropLen = data[1] % 8;
  const std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (dropLen > rest.size()) dropLen = rest.size();
  const std::string drop = rest.substr(0, dropLen);
  const std::string input = rest.substr(dropLen);
  const bool useDrop = (data[1] & 0x80) != 0;

  const std::string dir = fuzz::ScratchDir();
  fuzz::WriteFile(dir + "/in", input);
  {
    auto in = Env::Default()->OpenForReading(dir + "/in");
    auto out = Env::Default()->CreateOrTruncate(dir + "/out");
    // With nullptr the reference below keeps every line.
    RewriteLines(in.get(), *out, useDrop ? &drop : nullptr, block);
    // Closed before the output is read back, inside a block that ends both handles first.
    out->Close();
  }
  // Every kept line comes back ended by "\r\n", even a last line that had none, and nothing after
  // the end mark survives.
  std::string expected;
  for (const auto& line : fuzz::ReferenceLines(input)) {
    if (useDrop && line == drop) continue;
    expected += line + "\r\n";
  }
  if (fuzz::ReadFile(dir + "/out") != expected) std::abort();
  return 0;
}
