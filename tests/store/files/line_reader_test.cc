// The line rules of the store's text files, and the bound on what one line
// keeps, wherever the pieces a file is read in end.

#include "store/files/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "store/base/io_error.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace tresoria {
namespace {

using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

struct LineCase {
  const char* label;
  std::string content;
  std::vector<std::string> lines;
  std::string first;
};

class LineRulesTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineRulesTest, ReadsLinesAndFirstLine) {
  TempDir dir;
  const std::string path = dir / "f.txt";
  WriteAll(path, GetParam().content);
  std::vector<std::string> seen;
  int opened = 0;
  ForEachLine(
      testing::TestEnv(), path, [&] { ++opened; },
      [&](const std::string& l) { seen.push_back(l); });
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(seen, GetParam().lines);
  EXPECT_EQ(ReadFirstLine(testing::TestEnv(), path), GetParam().first);
}

const std::string kLongLine(1 << 20, 'x');
const std::string kLongLineKept = kLongLine.substr(0, kLongestLogLine);

INSTANTIATE_TEST_SUITE_P(
    Cases, LineRulesTest,
    ::testing::Values(
        LineCase{"Empty", "", {}, ""}, LineCase{"OnlyCrLf", "\r\n", {""}, ""},
        LineCase{"TwoLines", "a\r\nb\r\n", {"a", "b"}, "a"},
        LineCase{"LastLineWithoutEnd", "a\r\nbc", {"a", "bc"}, "a"},
        LineCase{"LfOnlyIsOneLine", "a\nb\n", {"a\nb\n"}, "a\nb\n"},
        LineCase{"LoneCrEndsLine", "a\rb", {"a", "b"}, "a"},
        LineCase{"CrCrIsTwoLines", "a\r\rb", {"a", "", "b"}, "a"},
        LineCase{"CtrlZEndsFile",
                 "a\r\nb\x1a"
                 "c\r\nd\r\n",
                 {"a", "b"},
                 "a"},
        LineCase{"CtrlZAtStart",
                 "\x1a"
                 "a\r\n",
                 {},
                 ""},
        // Kept up to the bound; the next line reads whole.
        LineCase{"MegabyteLine", kLongLine + "\r\nz", {kLongLineKept, "z"}, kLongLineKept}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(LineReaderTest, MissingFileIsFileNotFoundBeforeOpenedRuns) {
  TempDir dir;
  bool opened = false;
  try {
    ForEachLine(
        testing::TestEnv(), dir / "nope", [&] { opened = true; }, [](const std::string&) {});
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(e.number(), 2);
    EXPECT_STREQ(e.what(), "File not found");
  }
  EXPECT_FALSE(opened);
  EXPECT_THROW(ReadFirstLine(testing::TestEnv(), dir / "nope"), IoError);
}

// A file read in pieces of `chunk` bytes: `length` bytes of 'x', then CR LF
// and "next". Nothing of it is held in memory.
class GeneratedFile final : public ReadableFile {
 public:
  GeneratedFile(uint64_t length, size_t chunk) : length_(length), chunk_(chunk) {}
  size_t Read(char* buf, size_t n) override {
    static const std::string kTail = "\r\nnext";
    n = std::min(n, chunk_);
    size_t put = 0;
    while (put < n && pos_ < length_ + kTail.size()) {
      buf[put++] = pos_ < length_ ? 'x' : kTail[pos_ - length_];
      ++pos_;
    }
    return put;
  }
  FileInfo Info() override { return {}; }
  void Close() override {}
  std::intptr_t NativeHandle() const override { return -1; }

 private:
  uint64_t length_;
  size_t chunk_;
  uint64_t pos_ = 0;
};

struct BoundCase {
  uint64_t length;
  size_t bound;
  size_t chunk;
};

class LineBoundTest : public ::testing::TestWithParam<BoundCase> {};

// A line keeps its first `bound` bytes, says whether it was cut, and the
// line after it reads whole, wherever the pieces of the file end.
TEST_P(LineBoundTest, KeepsTheFirstBytesAndReadsOn) {
  const auto [length, bound, chunk] = GetParam();
  GeneratedFile file(length, chunk);
  LineReader reader(&file, bound);
  std::string line = reader.ReadLine();
  const size_t kept = static_cast<size_t>(std::min<uint64_t>(length, bound));
  EXPECT_EQ(line, std::string(kept, 'x'));
  EXPECT_EQ(reader.LastLineCut(), length > bound);
  // Nothing beyond the bound was kept on the way.
  EXPECT_LE(line.capacity(), 2 * bound + 32);
  EXPECT_FALSE(reader.AtEnd());
  EXPECT_EQ(reader.ReadLine(), "next");
  EXPECT_FALSE(reader.LastLineCut());
  EXPECT_TRUE(reader.AtEnd());
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, LineBoundTest,
    ::testing::Values(BoundCase{9, 10, 3}, BoundCase{10, 10, 3}, BoundCase{11, 10, 3},
                      BoundCase{kLongestIndexLine + 1, kLongestIndexLine, 4000},
                      BoundCase{kLongestLogLine, kLongestLogLine, 1 << 16},
                      BoundCase{kLongestLogLine + 1, kLongestLogLine, 1 << 16},
                      // A 30 MB line, the log's real bound.
                      BoundCase{30u << 20, kLongestLogLine, 1 << 16}));

}  // namespace
}  // namespace tresoria
