#ifndef TRESORIA_STORE_FILES_LINE_READER_H_
#define TRESORIA_STORE_FILES_LINE_READER_H_

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store/platform/env.h"

namespace tresoria {

constexpr char kCR = 13;
constexpr char kLF = 10;
constexpr char kCtrlZ = 26;

// Bounds on what one line may keep in memory, far above any real value: the
// longest log record is some dozens of bytes, the longest index line the
// longest path the file system takes.
constexpr size_t kLongestLogLine = 64 * 1024;
constexpr size_t kLongestIndexLine = 4096;

// Reads lines of a text file: a line runs to the next CR or Ctrl-Z; a LF
// right after a CR belongs to the line end, a lone LF stays in the text; the
// first Ctrl-Z ends the file for reading, as the physical end does. A line
// keeps its first `maxLine` bytes; the rest is read past, not kept, so a
// spoilt file of one huge line costs no memory.
class LineReader {
 public:
  explicit LineReader(ReadableFile* file, size_t maxLine = kLongestLogLine)
      : file_(file), maxLine_(maxLine) {}
  // The buffer may have held an access code.
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // True when the next byte is the end or a Ctrl-Z; line ends are not skipped.
  bool AtEnd();
  // Reads one line without testing for the end first: at the end it yields "".
  std::string ReadLine();
  // The same into `line`, reusing its storage.
  void ReadLineInto(std::string& line);
  // The same after what `out` holds already (its bytes count for no bound).
  void AppendLineTo(std::string& out);
  // Whether the line read last was longer than the bound and kept cut.
  bool LastLineCut() const { return cut_; }

 private:
  bool Fill();  // false at the physical end
  int Peek();   // -1 at the physical end

  ReadableFile* file_;
  size_t maxLine_;
  bool cut_ = false;
  std::vector<char> buf_ = std::vector<char>(64 * 1024);
  size_t pos_ = 0;
  size_t len_ = 0;
  bool eof_ = false;
};

// Splits the whole text `bytes` into lines by LineReader's rules, calling
// line(start, size) for each in order with its first `maxLine` bytes: the
// same lines a LineReader reads from it, found without copying them.
template <typename LineFn>
void SplitLines(std::string_view bytes, size_t maxLine, const LineFn& line) {
  const char* data = bytes.data();
  const void* z = std::memchr(data, kCtrlZ, bytes.size());
  const size_t end = z ? static_cast<size_t>(static_cast<const char*>(z) - data) : bytes.size();
  size_t pos = 0;
  while (pos < end) {
    const void* cr = std::memchr(data + pos, kCR, end - pos);
    const size_t stop = cr ? static_cast<size_t>(static_cast<const char*>(cr) - data) : end;
    line(pos, std::min(stop - pos, maxLine));
    pos = stop;
    if (cr == nullptr) break;
    ++pos;  // the CR; a LF after it (never past the end: that is a Ctrl-Z)
    if (pos < end && data[pos] == kLF) ++pos;
  }
}

// Opens the text file, reads one line (without its line end, at most
// kLongestLogLine bytes of it) and closes it. An empty file yields "". A
// missing file throws "File not found".
std::string ReadFirstLine(Env* env, const std::string& path);

// Opens the text file (a missing file throws before anything else), calls
// opened() once, then visit(line) for each line in order, and closes it.
void ForEachLine(Env* env, const std::string& path, const std::function<void()>& opened,
                 const std::function<void(const std::string&)>& visit);

}  // namespace tresoria

#endif  // TRESORIA_STORE_FILES_LINE_READER_H_
