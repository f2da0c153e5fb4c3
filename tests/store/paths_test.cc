/*
 * Checks that DirName and BaseName split a path at its last separator under each PathStyle, and
 * that JoinPath puts the two parts back together. One parameterised test runs over PathCase rows,
 * each giving a path, its style and the expected folder and last component. A plain test then
 * checks JoinPath, ending with a round trip through all three functions. The cases expect only a
 * slash to separate under POSIX. Under Windows they expect slash and backslash to separate alike,
 * and a leading letter with a colon to be a drive prefix that stays with the folder.
 */
#include "store/paths.h"

#include <gtest/gtest.h>

namespace tresoria {
namespace {

struct PathCase {
  const char* path;
  PathStyle style;
  const char* dir;
  const char* base;
};

// Lets gtest name a failing row by its quoted path instead of dumping the struct's bytes.
void PrintTo(const PathCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class PathSplitTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathSplitTest, SplitsIntoFolderAndLastComponent) {
  const auto& c = GetParam();
  EXPECT_EQ(DirName(c.path, c.style), c.dir);
  EXPECT_EQ(BaseName(c.path, c.style), c.base);
}

constexpr PathStyle kPosix = PathStyle::kPosix;
constexpr PathStyle kWin = PathStyle::kWindows;

INSTANTIATE_TEST_SUITE_P(
    Styles, PathSplitTest,
    ::testing::Values(
        PathCase{"a.txt", kPosix, "", "a.txt"}, PathCase{"/a.txt", kPosix, "/", "a.txt"},
        PathCase{"d/e/a.txt", kPosix, "d/e", "a.txt"}, PathCase{"d/", kPosix, "d", ""},
        // A backslash is part of a POSIX name.
        PathCase{"d\\a.txt", kPosix, "", "d\\a.txt"}, PathCase{"C:a.txt", kPosix, "", "C:a.txt"},
        PathCase{"a.txt", kWin, "", "a.txt"}, PathCase{"d\\e\\a.txt", kWin, "d\\e", "a.txt"},
        PathCase{"d/e\\a.txt", kWin, "d/e", "a.txt"}, PathCase{"d\\e/a.txt", kWin, "d\\e", "a.txt"},
        PathCase{"\\a.txt", kWin, "\\", "a.txt"}, PathCase{"C:\\a.txt", kWin, "C:\\", "a.txt"},
        PathCase{"C:/a.txt", kWin, "C:/", "a.txt"},
        PathCase{"C:\\d\\a.txt", kWin, "C:\\d", "a.txt"},
        // Relative to the drive's own working folder.
        PathCase{"C:a.txt", kWin, "C:", "a.txt"},
        // Not a drive: only a letter before the colon makes one.
        PathCase{"1:a.txt", kWin, "", "1:a.txt"}));

TEST(JoinPathTest, PutsOneSeparatorBetweenAndNoneAfterARoot) {
  EXPECT_EQ(JoinPath("", "a", kPosix), "a");
  EXPECT_EQ(JoinPath("d", "a", kPosix), "d/a");
  EXPECT_EQ(JoinPath("/", "a", kPosix), "/a");
  // A backslash is no separator under POSIX, so "d\\" still needs a slash after it.
  EXPECT_EQ(JoinPath("d\\", "a", kPosix), "d\\/a");
  EXPECT_EQ(JoinPath("d", "a", kWin), "d\\a");
  // Under Windows the trailing slash already separates, so none is added, giving "d/a".
  EXPECT_EQ(JoinPath("d/", "a", kWin), "d/a");
  EXPECT_EQ(JoinPath("C:\\", "a", kWin), "C:\\a");
  // A bare drive prefix takes no separator, since "C:\\a" would name the drive's root rather than
  // its working folder.
  EXPECT_EQ(JoinPath("C:", "a", kWin), "C:a");
  // Split and joined again, a name comes back as it was.
  for (const char* p : {"d\\e\\a.txt", "C:\\d\\a.txt", "C:a.txt", "\\a.txt"}) {
    // For example, "C:\\d\\a.txt" splits into "C:\\d" and "a.txt", and a backslash rejoins them.
    EXPECT_EQ(JoinPath(DirName(p, kWin), BaseName(p, kWin), kWin), p) << p;
  }
}

}  // namespace
}  // namespace tresoria
