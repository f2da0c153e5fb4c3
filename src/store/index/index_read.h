#ifndef TRESORIA_STORE_INDEX_INDEX_READ_H_
#define TRESORIA_STORE_INDEX_INDEX_READ_H_

#include <optional>
#include <utility>

#include "store/index/index_lines.h"
#include "store/platform/env.h"

namespace tresoria {

// The same file, with the same content: an index written anew is another file
// (the atomic replace), and a write in place changes the size or the times.
inline bool SameRead(const FileInfo& a, const FileInfo& b) {
  return a.id == b.id && a.size == b.size && a.modifiedNs == b.modifiedNs &&
         a.changedNs == b.changedNs;
}

// Lines read from the index, with the file they were read from, handed on to
// a later reader of the index (IndexReader), which takes them in place of a
// read only while the index is that very file, unchanged since: at start, the
// vault check's read handed on to the list. Moving it leaves nothing behind,
// so the same lines are never taken twice.
class IndexRead {
 public:
  IndexRead() = default;
  IndexRead(IndexLines lines, const FileInfo& from) : lines_(std::move(lines)), from_(from) {}
  IndexRead(IndexRead&& other) noexcept
      : lines_(std::exchange(other.lines_, {})), from_(std::exchange(other.from_, {})) {}
  IndexRead& operator=(IndexRead&& other) noexcept {
    lines_ = std::exchange(other.lines_, {});
    from_ = std::exchange(other.from_, {});
    return *this;
  }

  bool Empty() const { return !from_.has_value(); }

  // The lines when `file` is the one they were read from, unchanged since;
  // nothing otherwise. Either way nothing is left to take afterwards.
  std::optional<IndexLines> TakeIfFrom(const FileInfo& file) {
    const std::optional<FileInfo> from = std::exchange(from_, {});
    IndexLines lines = std::exchange(lines_, {});
    if (!from || !SameRead(*from, file)) return std::nullopt;
    return lines;
  }

 private:
  IndexLines lines_;
  std::optional<FileInfo> from_;
};

}  // namespace tresoria

#endif  // TRESORIA_STORE_INDEX_INDEX_READ_H_
