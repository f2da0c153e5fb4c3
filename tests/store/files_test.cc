/*
 * Tests the store's line reading, file checks, empty-file creation and
 * replace-through-a-working-file against the real platform and against one that breaks each call
 * in turn. A table fixes how ForEachLine and ReadFirstLine split bytes. CR LF or a lone CR ends a
 * line, a bare LF does not, and Ctrl-Z ends the file. Other tests pin the IoError numbers and
 * texts for missing and refused files, and the owner-only mode CreateEmpty leaves. The replace
 * tests check that the target ends old or new, never partly written, and that no working file
 * outlives the call unless its removal was the broken step.
 */
#include "store/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/io_error.h"
#include "support/fault_env.h"
#include "support/fault_sweep.h"
#include "support/temp_dir.h"

namespace tresoria {
namespace {

using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

// One row of the table: the file's bytes, the lines ForEachLine must hand over in order, and what
// ReadFirstLine must return. The label names the generated test.
struct LineCase {
  const char* label;
  std::string content;
  std::vector<std::string> lines;
  std::string first;
};

class LineRulesTest : public ::testing::TestWithParam<LineCase> {};

// The opened callback must run exactly once for any existing file, including the empty one that
// yields no lines.
TEST_P(LineRulesTest, ReadsLinesAndFirstLine) {
  TempDir dir;
  const std::string path = dir / "f.txt";
  WriteAll(path, GetParam().content);
  std::vector<std::string> seen;
  int opened = 0;
  ForEachLine(
      Env::Default(), path, [&] { ++opened; }, [&](const std::string& l) { seen.push_back(l); });
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(seen, GetParam().lines);
  EXPECT_EQ(ReadFirstLine(Env::Default(), path), GetParam().first);
}

// A line of 1 << 20 = 1048576 bytes must come back whole, not split into pieces.
const std::string kLongLine(1 << 20, 'x');

// Traced examples: "a\r\rb" gives "a", the empty line between the two CRs, then "b". "a\nb\n"
// stays a single line with its LFs kept. In "\x1a" "a\r\n" nothing after the Ctrl-Z counts, so
// there are no lines and the first line is empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineRulesTest,
    ::testing::Values(LineCase{"Empty", "", {}, ""}, LineCase{"OnlyCrLf", "\r\n", {""}, ""},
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
                      LineCase{"MegabyteLine", kLongLine + "\r\nz", {kLongLine, "z"}, kLongLine}),
    [](const auto& info) { return std::string(info.param.label); });

// A missing file must throw before the opened callback runs, so that callback marks a file that
// really opened.
TEST(FilesTest, MissingFileIsFileNotFoundBeforeOpenedRuns) {
  TempDir dir;
  bool opened = false;
  try {
    ForEachLine(
        Env::Default(), dir / "nope", [&] { opened = true; }, [](const std::string&) {});
    FAIL() << "no error";
  } catch (const IoError& e) {
    // Number 2 with the text "File not found" is what callers see for a missing file.
    EXPECT_EQ(e.number(), 2);
    EXPECT_STREQ(e.what(), "File not found");
  }
  EXPECT_FALSE(opened);
  EXPECT_THROW(ReadFirstLine(Env::Default(), dir / "nope"), IoError);
}

TEST(FilesTest, FileExistsAtIsTrueOnlyForRegularFiles) {
  TempDir dir;
  WriteAll(dir / "plain", "x");
  WriteAll(dir / "ro", "x");
  ::chmod((dir / "ro").c_str(), 0444);
  EXPECT_TRUE(FileExistsAt(Env::Default(), dir / "plain"));
  EXPECT_TRUE(FileExistsAt(Env::Default(), dir / "ro"));
  // A directory, an empty path, a missing name and a path beneath a regular file all give false
  // rather than throwing.
  EXPECT_FALSE(FileExistsAt(Env::Default(), dir.path()));
  EXPECT_FALSE(FileExistsAt(Env::Default(), ""));
  EXPECT_FALSE(FileExistsAt(Env::Default(), dir / "missing"));
  EXPECT_FALSE(FileExistsAt(Env::Default(), dir / "plain/below"));
}

TEST(FilesTest, CreateEmptyMakesOrTruncatesAnOwnerOnlyFile) {
  TempDir dir;
  WriteAll(dir / "f", "one\r\n");
  ::chmod((dir / "f").c_str(), 0644);
  // The existing 0644 file is truncated and ends up 0600, so its earlier mode is not kept.
  CreateEmpty(Env::Default(), dir / "f");
  EXPECT_EQ(ReadAll(dir / "f"), "");
  CreateEmpty(Env::Default(), dir / "g");
  EXPECT_EQ(ReadAll(dir / "g"), "");
  for (const char* name : {"f", "g"}) {
    struct stat st;
    ASSERT_EQ(::stat((dir / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
}

// Root may write anything, so the layer itself must refuse a file that has
// no write bit, as a read-only file refuses every writer.
TEST(FilesTest, ReadOnlyFileIsRefusedForWritingAndKeepsItsContent) {
  TempDir dir;
  const std::string path = dir / "ro";
  WriteAll(path, "keep");
  ::chmod(path.c_str(), 0444);
  // The unary + turns each capture-free lambda into a plain function pointer, so both share one
  // element type in the list.
  for (auto attempt : {+[](const std::string& p) { CreateEmpty(Env::Default(), p); },
                       +[](const std::string& p) { Env::Default()->OpenForReadWrite(p); }}) {
    try {
      attempt(path);
      FAIL() << "no error";
    } catch (const IoError& e) {
      EXPECT_EQ(e.number(), 5);
      EXPECT_STREQ(e.what(), "File access denied");
    }
  }
  EXPECT_EQ(ReadAll(path), "keep");
}

TEST(FilesTest, DirectoryOpenedAsFileIsAccessDenied) {
  TempDir dir;
  try {
    ReadFirstLine(Env::Default(), dir.path());
    FAIL() << "no error";
  } catch (const IoError& e) {
    // A directory read as a file reports number 5, the same as a write to a read-only file.
    EXPECT_EQ(e.number(), 5);
  }
}

// Sorted so comparisons do not depend on the order ListDir returns names.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names = Env::Default()->ListDir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The replace needs only the platform from its context.
StoreContext On(Env* env) {
  StoreContext ctx;
  ctx.env = env;
  return ctx;
}

ReplaceSteps Writing(const std::string& text) {
  ReplaceSteps steps;
  // The producer ignores the old file it receives, which may be null, and writes only the given
  // text.
  steps.produce = [text](ReadableFile*, WritableFile& out) {
    out.Append(text.data(), text.size());
  };
  return steps;
}

TEST(ReplaceTest, ReplacesAtomicallyAndLeavesNoWorkingFile) {
  TempDir dir;
  const std::string target = dir / "index";
  WriteAll(target, "old");
  ReplaceThroughTemp(On(Env::Default()), target, Env::Default()->OpenForReading(target),
                     Writing("new"));
  EXPECT_EQ(ReadAll(target), "new");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"index"});
}

// A "temp.dat" of the user's, in the working directory or being the target
// itself, must never be what the replace writes through.
TEST(ReplaceTest, UsersTempDatSurvives) {
  TempDir dir;
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  WriteAll("temp.dat", "mine");
  WriteAll(dir / "other", "x");
  // A null source shows the replace can run without reading the old contents.
  ReplaceThroughTemp(On(Env::Default()), dir / "other", nullptr, Writing("y"));
  EXPECT_EQ(ReadAll("temp.dat"), "mine");
  ReplaceThroughTemp(On(Env::Default()), "temp.dat", Env::Default()->OpenForReading("temp.dat"),
                     Writing("mine, replaced"));
  EXPECT_EQ(ReadAll("temp.dat"), "mine, replaced");
  // Only these two names remain, so the working file the replace used is gone.
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"other", "temp.dat"}));
  ASSERT_EQ(::chdir(old), 0);
}

// Whichever call fails, the target keeps its old bytes (or has the new ones
// once the rename is through) and no working file stays behind.
TEST(ReplaceTest, FailureAtEveryCallKeepsTargetAndLeavesNoWorkingFile) {
  TempDir dir;
  const std::string target = dir / "index";
  const int injected = testing::ForEachFault(
      testing::CommonFaults(),
      {.setUp =
           [&] {
             // A removal broken on purpose may have left a working file.
             for (const auto& name : Entries(dir.path())) {
               // Every name but the target is removed, so each run starts from just "index"
               // holding "old".
               if (name != "index") ::unlink((dir / name).c_str());
             }
             WriteAll(target, "old");
           },
       .run =
           [&](testing::FaultEnv& env) {
             ReplaceThroughTemp(On(&env), target, env.OpenForReading(target), Writing("new"));
           },
       .check =
           [&](const testing::SweepStep& s) {
             const std::string now = ReadAll(target);
             // An unfired step means the armed call was never reached, so the replace had to
             // finish with the new bytes.
             if (!s.fired) {
               EXPECT_FALSE(s.failed);
               EXPECT_EQ(now, "new");
             } else {
               EXPECT_TRUE(s.failed);
               // The new bytes may follow a failure only when the directory sync broke, since by
               // then the rename had already happened.
               EXPECT_TRUE(now == "old" || (now == "new" && s.env.lastBroken() == "SyncDir"))
                   << s.env.lastBroken() << " left " << now;
             }
             // When the broken call was the removal itself, a leftover working file is expected
             // and not checked.
             if (!s.RemoveWasBroken()) {
               EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"index"});
             }
           }});
  // More than six injections shows the sweep reached several of the replace's platform calls.
  EXPECT_GT(injected, 6);
}

}  // namespace
}  // namespace tresoria
