// Checks the buffered line reader against the plain byte-by-byte rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "store/files/line_reader.h"
#include "store/platform/env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tresoria;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string path = fuzz::ScratchDir() + "/lines";
  // The fuzz bytes are written unchanged, so carriage returns, line feeds and the 0x1A end mark
  // can fall anywhere, including as the file's last byte.
  fuzz::WriteFile(path, input);

  std::vector<std::string> lines;
  ForEachLine(Env::Default(), path, nullptr, [&](const std::string& l) { lines.push_back(l); });
  const std::vector<std::string> expected = fuzz::ReferenceLines(input);
  if (lines != expected) std::abort();
  // The first line must equal the full read's first line; when the reference finds no line (an
  // empty input, or one that starts with the end mark), the result must be an empty string.
  const std::string first = ReadFirstLine(Env::Default(), path);
  if (first != (expected.empty() ? std::string() : expected.front())) std::abort();
  return 0;
}
