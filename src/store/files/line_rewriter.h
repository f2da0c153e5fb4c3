#ifndef TRESORIA_STORE_FILES_LINE_REWRITER_H_
#define TRESORIA_STORE_FILES_LINE_REWRITER_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "store/platform/open_files.h"

namespace tresoria {

// Copies the lines of the text file `in` to `out` by the line rules of
// LineReader, each followed by CR LF, leaving out every line equal to `drop`
// when it is given. Runs of lines that already end in CR LF are copied as
// they stand, a block at a time, so an index of many thousand names costs
// little more than copying it. `blockSize` is for tests of block edges.
// Returns how many lines were left out.
size_t RewriteLines(ReadableFile* in, WritableFile& out, const std::string* drop,
                    size_t blockSize = 128 * 1024);

// The same, leaving out every line `drop` says to.
size_t RewriteLinesDropping(ReadableFile* in, WritableFile& out,
                            const std::function<bool(std::string_view)>& drop,
                            size_t blockSize = 128 * 1024);

// The same copy leaving out nothing; returns how many lines equal `watch`.
size_t CopyLinesCounting(ReadableFile* in, WritableFile& out, const std::string& watch,
                         size_t blockSize = 128 * 1024);

// Collects small pieces of output and writes them in large ones.
class BufferedOutput {
 public:
  explicit BufferedOutput(WritableFile& out) : out_(out) {}
  void Put(const char* data, size_t n);
  void Put(const std::string& s) { Put(s.data(), s.size()); }
  void Flush();

 private:
  static constexpr size_t kFlushAt = 256 * 1024;
  WritableFile& out_;
  std::string buf_;
};

}  // namespace tresoria

#endif  // TRESORIA_STORE_FILES_LINE_REWRITER_H_
