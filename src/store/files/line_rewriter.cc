/*
 * Streams `in` a block at a time through CopyLines, which asks the match predicate about each line
 * and counts matches; the three entry points differ only in the predicate and in whether matches
 * are kept. Kept lines already ending in CR LF stay in a run written in one piece. A line split
 * across blocks goes through `carry`, and every other kept line is written with CR LF.
 */
#include "store/files/line_rewriter.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "store/files/line_reader.h"

namespace tresoria {

void BufferedOutput::Put(const char* data, size_t n) {
  if (n == 0) return;
  // Flushing first keeps the output in order; a piece of half kFlushAt or more, such as a 128 KiB
  // run, goes straight to the file uncopied.
  if (buf_.size() + n > kFlushAt) Flush();
  if (n >= kFlushAt / 2) {
    out_.Append(data, n);
  } else {
    buf_.append(data, n);
  }
}

void BufferedOutput::Flush() {
  if (!buf_.empty()) out_.Append(buf_.data(), buf_.size());
  buf_.clear();
}

namespace {

// Copies the lines, counting those `matches` says match, and leaves them
// out unless `keepMatches`.
template <typename Match>
size_t CopyLines(ReadableFile* in, WritableFile& out, const Match& match, bool keepMatches,
                 size_t blockSize) {
  size_t matches = 0;
  auto kept = [&](const char* p, size_t n) {
    if (!match(std::string_view(p, n))) return true;
    ++matches;
    return keepMatches;
  };
  std::vector<char> block(blockSize);
  BufferedOutput o(out);
  std::string carry;     // a line begun in an earlier block
  bool afterCR = false;  // the last block ended in a CR: a LF may follow
  while (true) {
    const size_t got = in->Read(block.data(), block.size());
    if (got == 0) break;
    const char* b = block.data();
    size_t p = 0;
    if (afterCR) {
      afterCR = false;
      // This LF ends the line whose CR closed the last block, so it is not read as text.
      if (b[0] == kLF) p = 1;
    }
    // The first Ctrl-Z ends the file for reading.
    const char* z = static_cast<const char*>(std::memchr(b + p, kCtrlZ, got - p));
    const size_t limit = z ? static_cast<size_t>(z - b) : got;
    size_t run = p;  // start of the bytes that go out as they stand
    while (p < limit) {
      const char* cr = static_cast<const char*>(std::memchr(b + p, kCR, limit - p));
      if (cr == nullptr) {
        o.Put(b + run, p - run);
        // No CR before the limit: the rest is a line that a later block ends.
        carry.append(b + p, limit - p);
        run = p = limit;
        break;
      }
      const size_t e = static_cast<size_t>(cr - b);
      const bool hasLF = e + 1 < limit && b[e + 1] == kLF;
      if (!carry.empty()) {
        carry.append(b + p, e - p);
        if (kept(carry.data(), carry.size())) {
          o.Put(carry);
          o.Put("\r\n", 2);
        }
        carry.clear();
      } else if (const bool keep = kept(b + p, e - p); keep && hasLF) {
        p = e + 2;  // stays in the run
        continue;
      } else {
        // The run ends before this line; the line follows with its end set to CR LF, or is left
        // out.
        o.Put(b + run, p - run);
        if (keep) {
          o.Put(b + p, e - p);
          o.Put("\r\n", 2);
        }
      }
      p = e + 1 + (hasLF ? 1 : 0);
      run = p;
      // Only a CR that is the block's last byte can have its LF in the next block.
      if (!hasLF && e + 1 == got) afterCR = true;
    }
    o.Put(b + run, p - run);
    if (z != nullptr) break;
  }
  // A last line without a CR still gets CR LF.
  if (!carry.empty() && kept(carry.data(), carry.size())) {
    o.Put(carry);
    o.Put("\r\n", 2);
  }
  o.Flush();
  return matches;
}

}  // namespace

size_t RewriteLines(ReadableFile* in, WritableFile& out, const std::string* drop,
                    size_t blockSize) {
  return CopyLines(
      in, out, [drop](std::string_view line) { return drop != nullptr && line == *drop; },
      /*keepMatches=*/false, blockSize);
}

size_t RewriteLinesDropping(ReadableFile* in, WritableFile& out,
                            const std::function<bool(std::string_view)>& drop, size_t blockSize) {
  return CopyLines(in, out, drop, /*keepMatches=*/false, blockSize);
}

size_t CopyLinesCounting(ReadableFile* in, WritableFile& out, const std::string& watch,
                         size_t blockSize) {
  return CopyLines(
      in, out, [&watch](std::string_view line) { return line == watch; }, /*keepMatches=*/true,
      blockSize);
}

}  // namespace tresoria
