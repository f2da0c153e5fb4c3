/*
 * Checks the splitting, joining and dot resolution of file names under both PathStyle values. Each
 * case names its style, so POSIX and Windows rules are tested on the same machine whatever it
 * runs. The split cases name the folder and last part expected from DirName and BaseName. JoinPath
 * is checked both alone and as the inverse of a split. ResolveDots is checked as a fixed point and
 * with a step callback that can redirect a prefix or stop the resolution.
 */
#include "store/base/paths.h"

#include <gtest/gtest.h>

namespace tresoria {
namespace {

// One split case: the input, the style it is read in, and the DirName and BaseName results
// expected for it.
struct PathCase {
  const char* path;
  PathStyle style;
  const char* dir;
  const char* base;
};

// Names a case after its quoted path in gtest output, since the struct has no printer of its own.
void PrintTo(const PathCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class PathSplitTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathSplitTest, SplitsIntoFolderAndLastComponent) {
  const auto& c = GetParam();
  EXPECT_EQ(DirName(c.path, c.style), c.dir);
  EXPECT_EQ(BaseName(c.path, c.style), c.base);
}

// Short aliases that keep the long case tables within one line each.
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

// A separator is added only when the folder does not already end in one or in a drive colon.
TEST(JoinPathTest, PutsOneSeparatorBetweenAndNoneAfterARoot) {
  EXPECT_EQ(JoinPath("", "a", kPosix), "a");
  EXPECT_EQ(JoinPath("d", "a", kPosix), "d/a");
  EXPECT_EQ(JoinPath("/", "a", kPosix), "/a");
  // Under POSIX a trailing backslash is part of the name, so a slash is still added.
  EXPECT_EQ(JoinPath("d\\", "a", kPosix), "d\\/a");
  EXPECT_EQ(JoinPath("d", "a", kWin), "d\\a");
  EXPECT_EQ(JoinPath("d/", "a", kWin), "d/a");
  EXPECT_EQ(JoinPath("C:\\", "a", kWin), "C:\\a");
  // "C:" is drive-relative, so joining adds no backslash, which would turn it into the drive's
  // root.
  EXPECT_EQ(JoinPath("C:", "a", kWin), "C:a");
  // Split and joined again, a name comes back as it was.
  for (const char* p : {"d\\e\\a.txt", "C:\\d\\a.txt", "C:a.txt", "\\a.txt"}) {
    // These four cover a plain folder, a drive root, a drive-relative name and a root without a
    // drive.
    EXPECT_EQ(JoinPath(DirName(p, kWin), BaseName(p, kWin), kWin), p) << p;
  }
}

// One resolution case: the input, its style and the single resolved form expected.
struct DotsCase {
  const char* path;
  PathStyle style;
  const char* resolved;
};

void PrintTo(const DotsCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class ResolveDotsTest : public ::testing::TestWithParam<DotsCase> {};

// The second check needs the resolved form to be a fixed point, so every listed spelling is also a
// canonical one.
TEST_P(ResolveDotsTest, EverySpellingComesOutTheSame) {
  const auto& c = GetParam();
  EXPECT_EQ(ResolveDots(c.path, c.style), c.resolved);
  // Resolved once, a name stays as it is.
  EXPECT_EQ(ResolveDots(c.resolved, c.style), c.resolved);
}

// ".." at a root stays at the root, repeated separators collapse, a trailing separator is kept,
// and relative names and "\\?\" names are left untouched.
INSTANTIATE_TEST_SUITE_P(
    Styles, ResolveDotsTest,
    ::testing::Values(DotsCase{"/w/a.txt", kPosix, "/w/a.txt"},
                      DotsCase{"/w/./a.txt", kPosix, "/w/a.txt"},
                      DotsCase{"/w/sub/../a.txt", kPosix, "/w/a.txt"},
                      DotsCase{"//w///sub/./..//a.txt", kPosix, "/w/a.txt"},
                      DotsCase{"/../a.txt", kPosix, "/a.txt"}, DotsCase{"/w/..", kPosix, "/"},
                      // A name that ends as a folder's does names no file.
                      DotsCase{"/w/a.txt/.", kPosix, "/w/a.txt/"},
                      DotsCase{"/w/a.txt/", kPosix, "/w/a.txt/"},
                      DotsCase{"/w/a/..", kPosix, "/w/"}, DotsCase{"/w/...", kPosix, "/w/..."},
                      DotsCase{"/w/.a", kPosix, "/w/.a"}, DotsCase{"w/../a", kPosix, "w/../a"},
                      DotsCase{"C:\\w\\.\\sub\\..\\a.txt", kWin, "C:\\w\\a.txt"},
                      DotsCase{"C:/w/sub/../a.txt", kWin, "C:/w/a.txt"},
                      DotsCase{"C:\\w/sub\\..//a.txt", kWin, "C:\\w/a.txt"},
                      DotsCase{"C:\\..\\..\\a.txt", kWin, "C:\\a.txt"},
                      DotsCase{"\\\\srv\\share\\..\\a.txt", kWin, "\\\\srv\\share\\a.txt"},
                      DotsCase{"\\\\?\\C:\\w\\..\\a.txt", kWin, "\\\\?\\C:\\w\\..\\a.txt"}));

TEST(ResolveDotsStepTest, AStepCanLeadElsewhereOrLeaveTheRestAsItStands) {
  // The step callback receives each prefix built so far: it can return another place to continue
  // from, return nullopt to keep the rest unresolved, or return the prefix unchanged.
  const auto link = [](const std::string& prefix) -> std::optional<std::string> {
    if (prefix == "/w/link") return std::string("/far/inner");
    if (prefix == "/w/file") return std::nullopt;
    return prefix;
  };
  // "/w/link" leads to "/far/inner", so the ".." after it climbs to "/far", giving "/far/a.txt".
  EXPECT_EQ(ResolveDots("/w/link/../a.txt", kPosix, link), "/far/a.txt");
  // The "." is dropped first; at "/w/file" the callback gives nullopt, so "../a.txt" stays as
  // written.
  EXPECT_EQ(ResolveDots("/w/./file/../a.txt", kPosix, link), "/w/file/../a.txt");
  EXPECT_EQ(ResolveDots("/w/sub/../a.txt", kPosix, link), "/w/a.txt");
}

}  // namespace
}  // namespace tresoria
