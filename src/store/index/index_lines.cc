/*
 * Builds and trims IndexLines: text_ holds every line end to end, and ends_ holds each line's end
 * offset, so line i spans ends_[i-1] to ends_[i].
 */
#include "store/index/index_lines.h"

#include <algorithm>
#include <cstring>

namespace tresoria {

void IndexLines::Add(std::string_view line) {
  text_.append(line);
  EndLine();
}

void IndexLines::EndLineFrom(size_t from, size_t size) {
  const size_t to = LinesEnd();
  // memmove, because the bytes at from may overlap the place they move down to within text_.
  if (from != to) std::memmove(text_.data() + to, text_.data() + from, size);
  ends_.push_back(to + size);
}

void IndexLines::Take(IndexLines&& more) {
  if (Empty()) {
    *this = std::move(more);
  } else {
    const size_t base = text_.size();
    text_ += more.text_;
    ends_.reserve(ends_.size() + more.ends_.size());
    // Offsets in more shift by this buffer's old length: with 10 bytes here, more's line ending at
    // 4 ends at 14.
    for (const size_t end : more.ends_) ends_.push_back(base + end);
  }
  more = IndexLines();
}

void IndexLines::KeepFirst(size_t count) {
  if (count >= Count()) return;
  ends_.resize(count);
  text_.resize(count == 0 ? 0 : ends_.back());
}

size_t IndexLines::CountWithin(size_t mostLines, size_t mostBytes) const {
  // Ends rise line by line: the lines that fit are those ending within the
  // bytes allowed.
  const size_t fitting =
      static_cast<size_t>(std::upper_bound(ends_.begin(), ends_.end(), mostBytes) - ends_.begin());
  // With ends 3, 7 and 12 and mostBytes 10, upper_bound stops past 7, so two lines fit.
  return std::min(fitting, mostLines);
}

}  // namespace tresoria
