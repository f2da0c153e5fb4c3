#ifndef TRESORIA_STORE_INDEX_INDEX_LINES_H_
#define TRESORIA_STORE_INDEX_INDEX_LINES_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tresoria {

// Lines of the index end to end in one buffer, with where each ends: a vault
// of 100,000 files is read, checked and shown without an allocation per
// line. Moving it moves the buffer; nothing is copied.
class IndexLines {
 public:
  size_t Count() const { return ends_.size(); }
  bool Empty() const { return ends_.empty(); }
  // The bytes of all lines together.
  size_t Bytes() const { return text_.size(); }
  // The exact bytes of line `i`. REQUIRES: i < Count(). The view lasts until
  // the lines are next changed.
  std::string_view Line(size_t i) const {
    const size_t start = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(start, ends_[i] - start);
  }

  void Add(std::string_view line);
  // Adds every line of `more` after the last, leaving `more` empty.
  void Take(IndexLines&& more);
  // Keeps the first `count` lines and drops the rest.
  void KeepFirst(size_t count);
  // How many of the first lines fit within `mostLines` lines and `mostBytes`
  // bytes together.
  size_t CountWithin(size_t mostLines, size_t mostBytes) const;

  // For a reader that puts bytes after the lines in Text() itself, then
  // either ends a line at the end of them (EndLine), or makes the next line of
  // `size` bytes found at `from` among them (EndLineFrom, which moves them
  // down to follow the last line; REQUIRES: from is at or after its end).
  // DropUnended drops the bytes after the last line.
  std::string& Text() { return text_; }
  void EndLine() { ends_.push_back(text_.size()); }
  void EndLineFrom(size_t from, size_t size);
  void DropUnended() { text_.resize(LinesEnd()); }

 private:
  size_t LinesEnd() const { return Empty() ? 0 : ends_.back(); }

  std::string text_;
  std::vector<size_t> ends_;
};

}  // namespace tresoria

#endif  // TRESORIA_STORE_INDEX_INDEX_LINES_H_
