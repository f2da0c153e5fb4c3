/*
 * Checks that RewriteLines ends every line with CR LF, stops the file at the first Ctrl-Z and can
 * drop lines equal to one string, returning how many it dropped. It also checks that
 * CopyLinesCounting counts the same lines but copies all of them, exactly as a rewrite with no
 * drop does. Each case runs at every block size listed in the test.
 */
#include "store/files/line_rewriter.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/test_env.h"

namespace tresoria {
namespace {

using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

struct RewriteCase {
  const char* label;
  std::string in;
  const char* drop;  // null: keep every line
  std::string out;
  // Stays zero for the cases with no drop, since a rewrite that keeps every line drops none.
  size_t dropped = 0;  // lines equal to `drop`
};

// Every case runs with blocks from one byte up, so lines, CR LF pairs and
// Ctrl-Z bytes fall across block edges in every position.
class RewriteLinesTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteLinesTest, SameOutputForEveryBlockSize) {
  TempDir dir;
  WriteAll(dir / "in", GetParam().in);
  // The empty string only gives CopyLinesCounting something to take; RewriteLines still gets null,
  // because an empty drop removes empty lines, as DropEmptyLines shows.
  const std::string drop = GetParam().drop ? GetParam().drop : "";
  // 128 KiB is larger than any input here, so that size reads each file in one piece.
  for (size_t block : {1, 2, 3, 4, 5, 7, 16, 128 * 1024}) {
    {
      auto in = testing::TestEnv()->OpenForReading(dir / "in");
      auto out = testing::TestEnv()->CreateOrTruncate(dir / "out");
      EXPECT_EQ(RewriteLines(in.get(), *out, GetParam().drop ? &drop : nullptr, block),
                GetParam().dropped);
      // Closing before ReadAll makes every appended byte readable.
      out->Close();
    }
    EXPECT_EQ(ReadAll(dir / "out"), GetParam().out) << "block " << block;
    if (GetParam().drop == nullptr) continue;
    // Counting the lines instead of dropping them copies every one.
    std::string kept;
    {
      auto in = testing::TestEnv()->OpenForReading(dir / "in");
      auto out = testing::TestEnv()->CreateOrTruncate(dir / "all");
      // This keep-everything rewrite is the output the counting copy must match byte for byte.
      RewriteLines(in.get(), *out, nullptr, block);
      out->Close();
      kept = ReadAll(dir / "all");
      in = testing::TestEnv()->OpenForReading(dir / "in");
      out = testing::TestEnv()->CreateOrTruncate(dir / "out");
      EXPECT_EQ(CopyLinesCounting(in.get(), *out, drop, block), GetParam().dropped)
          << "block " << block;
      out->Close();
    }
    EXPECT_EQ(ReadAll(dir / "out"), kept) << "block " << block;
  }
}

// In LoneCrs, "a\rb\r\rc" gives "a\r\nb\r\n\r\nc\r\n": each lone CR ends a line, CR CR yields an
// empty line, and the unended "c" gets CR LF. In DropAll, three "x" lines go, including the one
// ended by a lone CR and the unended last one.
INSTANTIATE_TEST_SUITE_P(
    Cases, RewriteLinesTest,
    ::testing::Values(RewriteCase{"Empty", "", nullptr, ""},
                      RewriteCase{"Canonical", "ab\r\ncd\r\n", nullptr, "ab\r\ncd\r\n"},
                      RewriteCase{"OnlyCrLf", "\r\n", nullptr, "\r\n"},
                      RewriteCase{"LoneCrs", "a\rb\r\rc", nullptr, "a\r\nb\r\n\r\nc\r\n"},
                      RewriteCase{"InnerLf", "a\nb\r\n\nc", nullptr, "a\nb\r\n\nc\r\n"},
                      RewriteCase{"CtrlZ",
                                  "ab\r\ncd\x1a"
                                  "ef\r\n",
                                  nullptr, "ab\r\ncd\r\n"},
                      RewriteCase{"CtrlZAfterCr", "ab\r\x1a\n", nullptr, "ab\r\n"},
                      RewriteCase{"DropAll", "x\r\nyy\r\nx\rx", "x", "yy\r\n", 3},
                      RewriteCase{"DropIsExact", "abc\r\nab\r\nabcd\r\nABC\r\n", "abc",
                                  "ab\r\nabcd\r\nABC\r\n", 1},
                      RewriteCase{"DropEmptyLines", "\r\na\r\n\r\n\rb", "", "a\r\nb\r\n", 3},
                      RewriteCase{"DropLineEndedByCtrlZ", "a\r\nname\x1a", "name", "a\r\n", 1}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace tresoria
