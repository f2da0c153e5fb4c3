#include "store/files/files.h"

#include <gtest/gtest.h>

#include "store/files/line_reader.h"
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "store/base/io_error.h"
#include "store/hold/beside_replace.h"
#include "support/fault_env.h"
#include "support/fault_sweep.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace tresoria {
namespace {

using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

TEST(FilesTest, FileExistsAtIsTrueOnlyForRegularFiles) {
  TempDir dir;
  WriteAll(dir / "plain", "x");
  WriteAll(dir / "ro", "x");
  ::chmod((dir / "ro").c_str(), 0444);
  EXPECT_TRUE(FileExistsAt(testing::TestEnv(), dir / "plain"));
  EXPECT_TRUE(FileExistsAt(testing::TestEnv(), dir / "ro"));
  EXPECT_FALSE(FileExistsAt(testing::TestEnv(), dir.path()));
  EXPECT_FALSE(FileExistsAt(testing::TestEnv(), ""));
  EXPECT_FALSE(FileExistsAt(testing::TestEnv(), dir / "missing"));
  EXPECT_FALSE(FileExistsAt(testing::TestEnv(), dir / "plain/below"));
}

TEST(FilesTest, CreateEmptyMakesOrTruncatesAnOwnerOnlyFile) {
  TempDir dir;
  WriteAll(dir / "f", "one\r\n");
  ::chmod((dir / "f").c_str(), 0644);
  CreateEmpty(testing::TestEnv(), dir / "f");
  EXPECT_EQ(ReadAll(dir / "f"), "");
  CreateEmpty(testing::TestEnv(), dir / "g");
  EXPECT_EQ(ReadAll(dir / "g"), "");
#ifndef _WIN32  // permission bits; the Win32 layer's own tests check access lists
  for (const char* name : {"f", "g"}) {
    struct stat st;
    ASSERT_EQ(::stat((dir / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
#endif
}

// Root may write anything, so the layer itself must refuse a file that has
// no write bit, as a read-only file refuses every writer.
TEST(FilesTest, ReadOnlyFileIsRefusedForWritingAndKeepsItsContent) {
  TempDir dir;
  const std::string path = dir / "ro";
  WriteAll(path, "keep");
  ::chmod(path.c_str(), 0444);
  for (auto attempt : {+[](const std::string& p) { CreateEmpty(testing::TestEnv(), p); },
                       +[](const std::string& p) { testing::TestEnv()->OpenForReadWrite(p); }}) {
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
    ReadFirstLine(testing::TestEnv(), dir.path());
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(e.number(), 5);
  }
}

#ifndef _WIN32  // FIFOs, sockets and links at the path are POSIX tools
// Whatever stands at a store file's path besides a regular file is refused
// at once: no open waits on a FIFO, and no link is followed elsewhere.
struct NotRegularCase {
  const char* label;
  std::function<void(const std::string& path, const std::string& dir)> make;
  bool linkFollowedForLocking;  // OpenForReadWrite follows a link at the name
};

void PrintTo(const NotRegularCase& c, std::ostream* os) { *os << c.label; }

class NotRegularTest : public ::testing::TestWithParam<NotRegularCase> {};

TEST_P(NotRegularTest, EveryOpenRefusesAtOnce) {
  TempDir dir;
  const std::string path = dir / "shell.ith";
  WriteAll(dir / "elsewhere", "someone's file");
  ::chmod((dir / "elsewhere").c_str(), 0644);
  GetParam().make(path, dir.path());
  Env* env = Env::Default();
  std::vector<std::function<void()>> opens = {
      [&] { env->OpenForReading(path); },
      [&] { env->CreateOrTruncate(path); },
      [&] { ReadFirstLine(env, path); },
  };
  if (!GetParam().linkFollowedForLocking) opens.push_back([&] { env->OpenForReadWrite(path); });
  ::alarm(10);  // an open that waits ends the test run, not the suite
  for (size_t i = 0; i < opens.size(); ++i) {
    try {
      opens[i]();
      ADD_FAILURE() << "open " << i << " succeeded";
    } catch (const IoError& e) {
      EXPECT_STREQ(e.what(), "Not a regular file") << "open " << i;
      EXPECT_EQ(e.kind(), ErrorKind::kOther);
    }
  }
  ::alarm(0);
  EXPECT_EQ(ReadAll(dir / "elsewhere"), "someone's file");
  struct stat st;
  ASSERT_EQ(::stat((dir / "elsewhere").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NotRegularTest,
    ::testing::Values(
        NotRegularCase{"Fifo",
                       [](const std::string& p, const std::string&) { ::mkfifo(p.c_str(), 0600); },
                       false},
        NotRegularCase{"Socket",
                       [](const std::string& p, const std::string&) {
                         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                         sockaddr_un addr{};
                         addr.sun_family = AF_UNIX;
                         std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", p.c_str());
                         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
                         ::close(fd);
                       },
                       false},
        NotRegularCase{"LinkToAFile",
                       [](const std::string& p, const std::string& d) {
                         ASSERT_EQ(::symlink((d + "/elsewhere").c_str(), p.c_str()), 0);
                       },
                       true},
        NotRegularCase{"DanglingLink",
                       [](const std::string& p, const std::string& d) {
                         ASSERT_EQ(::symlink((d + "/nowhere").c_str(), p.c_str()), 0);
                       },
                       true},
        NotRegularCase{"LinkToADevice",
                       [](const std::string& p, const std::string&) {
                         ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0);
                       },
                       true}),
    [](const auto& info) { return std::string(info.param.label); });
#endif  // _WIN32

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names = testing::TestEnv()->ListDir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The replace runs with a store held and records its working file there: one
// of its own, away from the folder the tests look into.
void ReplaceOn(Env* env, const std::string& target, std::unique_ptr<ReadableFile> source,
               const ReplaceSteps& steps) {
  static TempDir storeRoot;
  const StoreContext ctx = testing::TestContext(env, storeRoot.path());
  ReplaceBeside(StoreGuard(ctx), target, std::move(source), steps);
}

ReplaceSteps Writing(const std::string& text) {
  ReplaceSteps steps;
  steps.produce = [text](ReadableFile*, WritableFile& out) {
    out.Append(text.data(), text.size());
  };
  return steps;
}

TEST(ReplaceTest, ReplacesAtomicallyAndLeavesNoWorkingFile) {
  TempDir dir;
  const std::string target = dir / "index";
  WriteAll(target, "old");
  ReplaceOn(testing::TestEnv(), target, testing::TestEnv()->OpenForReading(target), Writing("new"));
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
  ReplaceOn(testing::TestEnv(), dir / "other", nullptr, Writing("y"));
  EXPECT_EQ(ReadAll("temp.dat"), "mine");
  ReplaceOn(testing::TestEnv(), "temp.dat", testing::TestEnv()->OpenForReading("temp.dat"),
            Writing("mine, replaced"));
  EXPECT_EQ(ReadAll("temp.dat"), "mine, replaced");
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
               if (name != "index") ::unlink((dir / name).c_str());
             }
             WriteAll(target, "old");
           },
       .run =
           [&](testing::FaultEnv& env) {
             ReplaceOn(&env, target, env.OpenForReading(target), Writing("new"));
           },
       .check =
           [&](const testing::SweepStep& s) {
             const std::string now = ReadAll(target);
             if (!s.fired) {
               EXPECT_FALSE(s.failed);
               EXPECT_EQ(now, "new");
             } else {
               // Once the swap is through, the new bytes stand. The target's
               // swap comes after the record's and the record's note of it.
               const auto& log = s.env.log();
               std::vector<int> swaps;
               for (size_t i = 0; i < log.size(); ++i) {
                 if (log[i] == "ReplaceIn") swaps.push_back(static_cast<int>(i));
               }
               const int swap = swaps.size() > 2 ? swaps[2] : static_cast<int>(log.size());
               // The call broken: a short write breaks the first Append from
               // the armed call on.
               size_t broken = static_cast<size_t>(s.call - 1);
               if (s.fault.kind == testing::FaultEnv::Kind::kShortWrite) {
                 while (broken < log.size() && log[broken] != "Append") ++broken;
               }
               // Only the removal of what a swap left under the working
               // name may fail without failing the run: the swap did happen.
               const bool leftBehindOnly = !s.fault.persist && broken >= 1 &&
                                           log[broken - 1] == "ReplaceIn" &&
                                           s.env.lastBroken() == "RemoveIn";
               const bool afterSwap = leftBehindOnly || static_cast<size_t>(swap) < broken;
               EXPECT_EQ(now, afterSwap ? "new" : "old") << s.env.lastBroken();
               EXPECT_EQ(s.failed, !leftBehindOnly) << s.env.lastBroken();
             }
             if (!s.RemoveWasBroken()) {
               EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"index"});
             }
           }});
  EXPECT_GT(injected, 6);
}

}  // namespace
}  // namespace tresoria
