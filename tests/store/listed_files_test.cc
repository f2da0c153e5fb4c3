// The vault check reads each folder once instead of testing each listed file:
// its answer must stay the one a test per file gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "store/files.h"
#include "store/io_error.h"
#include "store/paths.h"
#include "store/vault_index.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace tresoria {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteAll;

// With Windows-style paths a name differing only in case counts as present, so the case-only row
// expects true there and false elsewhere.
constexpr bool kCaseBlindNames = kNativePathStyle == PathStyle::kWindows;

// Counts the existence tests and the folder reads the check makes.
class CountingEnv : public EnvWrapper {
 public:
  CountingEnv() : EnvWrapper(testing::TestEnv()) {}
  // Each Stat call counts as one existence test, whether or not it follows links.
  bool Stat(const std::string& path, FileInfo* info, bool follow) override {
    ++stats;
    return EnvWrapper::Stat(path, info, follow);
  }
  // Each call is one folder read. It takes a folder, the names sought in it and a cap on entries,
  // and returns one kind per name.
  std::vector<FileKind> KindsInFolder(const std::string& dir,
                                      const std::vector<std::string_view>& names,
                                      size_t mostEntries) override {
    ++reads;
    return EnvWrapper::KindsInFolder(dir, names, mostEntries);
  }
  int stats = 0;
  int reads = 0;
};

// The answer of one test per listed file, as the check gave it before.
bool EachFileThere(const std::vector<std::string>& lines) {
  // The reference answer: an IoError from a single test counts as missing, and an empty list gives
  // true.
  return std::all_of(lines.begin(), lines.end(), [](const std::string& line) {
    try {
      return FileExistsAt(testing::TestEnv(), line);
    } catch (const IoError&) {
      return false;
    }
  });
}

// Files "f0".."f<n-1>" in a new folder `dir`, their names in order.
std::vector<std::string> Files(const std::string& dir, int n) {
  // Each file holds the single byte "x". The returned paths are full paths, in creation order.
  fs::create_directories(dir);
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) {
    names.push_back(dir + "/f" + std::to_string(i));
    WriteAll(names.back(), "x");
  }
  return names;
}

struct GroupCase {
  const char* label;
  // Makes the files under `root` and returns the index lines; an empty
  // result skips the case (the platform cannot make what it needs).
  std::vector<std::string> (*make)(const std::string& root);
  // The answer both the reference and the grouped check must give.
  bool allThere;
  int mostStats;  // existence tests the check may make; -1: any number
  int reads;      // folder reads it makes
};

void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.label; }

class ListedCheckTest : public ::testing::Test {
 protected:
  // ctx_ is built from &env_ and dir_.path(), so dir_ and env_ must stay declared before ctx_ to
  // be constructed first.
  ListedCheckTest() : ctx_(testing::TestContext(&env_, dir_.path())) {
    fs::create_directories(ctx_.paths.dir);
  }
  // Each listed path is written with a CRLF end, in the given order.
  void List(const std::vector<std::string>& lines) {
    std::string index;
    for (const auto& line : lines) index += line + "\r\n";
    WriteAll(ctx_.paths.vaultIndex, index);
  }
  TempDir dir_;
  CountingEnv env_;
  StoreContext ctx_;
};

class GroupedCheckTest : public ListedCheckTest, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(GroupedCheckTest, SameAnswerAsOneTestPerFile) {
  const GroupCase& c = GetParam();
  const std::vector<std::string> lines = c.make(dir_ / "files");
  if (lines.empty()) GTEST_SKIP() << "this platform cannot make the case's links";
  List(lines);
  // The expectation is first confirmed against the per-file reference, so a wrong table row fails
  // here rather than hiding a check error.
  EXPECT_EQ(EachFileThere(lines), c.allThere);
  // Zeroed so only the grouped check's own tests are counted.
  env_.stats = 0;
  EXPECT_EQ(AllListedFilesExist(ctx_), c.allThere);
  if (c.mostStats >= 0) {
    EXPECT_LE(env_.stats, c.mostStats);
  }
  EXPECT_EQ(env_.reads, c.reads);
}

// The rows pin down the cost as well as the answer. For example, 40 files in one folder take one
// read and no Stat, and a lone listed name among 3000 entries takes one Stat and no read.
INSTANTIATE_TEST_SUITE_P(
    Folders, GroupedCheckTest,
    ::testing::Values(GroupCase{"AllThereOneRead",
                                [](const std::string& r) { return Files(r + "/a", 40); }, true, 0,
                                1},
                      GroupCase{"OneGoneIsTestedAlone",
                                [](const std::string& r) {
                                  // With the 18th file gone the answer is false, and only that
                                  // name is tested alone, so at most one Stat.
                                  auto lines = Files(r + "/a", 40);
                                  fs::remove(lines[17]);
                                  return lines;
                                },
                                false, 1, 1},
                      GroupCase{"TwoFoldersOneReadEach",
                                [](const std::string& r) {
                                  auto lines = Files(r + "/a", 20);
                                  for (auto& l : Files(r + "/b", 20)) lines.push_back(l);
                                  return lines;
                                },
                                true, 0, 2},
                      GroupCase{"ManyEntriesOneListed",
                                [](const std::string& r) {
                                  auto lines = Files(r + "/a", 3000);
                                  return std::vector<std::string>{lines[1234]};
                                },
                                true, 1, 0},
                      GroupCase{"FewListedAmongManyEntries",
                                [](const std::string& r) {
                                  auto lines = Files(r + "/a", 3000);
                                  std::vector<std::string> few;
                                  // i runs 0, 300, …, 2700: ten names. One read is expected, plus
                                  // up to one Stat per name.
                                  for (int i = 0; i < 3000; i += 300) few.push_back(lines[i]);
                                  return few;
                                },
                                true, 10, 1},
                      GroupCase{"NameDifferingOnlyInCase",
                                [](const std::string& r) {
                                  auto lines = Files(r + "/a", 20);
                                  WriteAll(r + "/a/Mixed.txt", "x");
                                  // The file is Mixed.txt but the index lists MIXED.TXT.
                                  lines.push_back(r + "/a/MIXED.TXT");
                                  return lines;
                                },
                                kCaseBlindNames, kCaseBlindNames ? 0 : 1, 1},
                      GroupCase{"FolderIsALink",
                                [](const std::string& r) {
                                  Files(r + "/real", 20);
                                  std::error_code e;
                                  fs::create_directory_symlink(r + "/real", r + "/via", e);
                                  // An empty list makes the test skip where the link cannot be
                                  // made.
                                  if (e) return std::vector<std::string>{};
                                  std::vector<std::string> lines;
                                  for (int i = 0; i < 20; ++i)
                                    lines.push_back(r + "/via/f" + std::to_string(i));
                                  return lines;
                                },
                                true, 0, 1},
                      GroupCase{"FolderGone",
                                [](const std::string& r) {
                                  auto lines = Files(r + "/a", 20);
                                  // The folder read is still attempted and fails; the answer is
                                  // false, and any number of Stats is allowed.
                                  fs::remove_all(r + "/a");
                                  return lines;
                                },
                                false, -1, 1},
                      GroupCase{"ListedLinksAreFollowed",
                                [](const std::string& r) {
                                  auto lines = Files(r + "/a", 20);
                                  std::error_code e;
                                  // A listed link to a file counts as present, which may take one
                                  // Stat to follow it.
                                  fs::create_symlink(lines[0], r + "/a/to-file", e);
                                  if (e) return std::vector<std::string>{};
                                  lines.push_back(r + "/a/to-file");
                                  return lines;
                                },
                                true, 1, 1},
                      GroupCase{"DanglingLinkIsMissing",
                                [](const std::string& r) {
                                  auto lines = Files(r + "/a", 20);
                                  std::error_code e;
                                  // A link whose target is absent counts as missing.
                                  fs::create_symlink(r + "/a/nothing", r + "/a/dangling", e);
                                  if (e) return std::vector<std::string>{};
                                  lines.push_back(r + "/a/dangling");
                                  return lines;
                                },
                                false, 1, 1},
                      GroupCase{"ListedFolderIsNoFile",
                                [](const std::string& r) {
                                  auto lines = Files(r + "/a", 20);
                                  // A listed subfolder makes the answer false with no Stat,
                                  // because the folder read already tells its kind.
                                  fs::create_directory(r + "/a/sub");
                                  lines.push_back(r + "/a/sub");
                                  return lines;
                                },
                                false, 0, 1},
                      GroupCase{"LinesListedTwice",
                                [](const std::string& r) {
                                  auto lines = Files(r + "/a", 20);
                                  auto twice = lines;
                                  // Every path is listed twice; still one read and no Stat.
                                  twice.insert(twice.end(), lines.begin(), lines.end());
                                  return twice;
                                },
                                true, 0, 1},
                      GroupCase{"FolderNamedWithDots",
                                [](const std::string& r) {
                                  auto lines = Files(r + "/a", 20);
                                  // b must exist, because on POSIX the path b/../a only resolves
                                  // through an existing b.
                                  fs::create_directories(r + "/b");
                                  for (auto& l : lines) l = r + "/b/../a/" + BaseName(l);
                                  return lines;
                                },
                                true, 0, 1}),
    [](const auto& info) { return std::string(info.param.label); });

#ifndef _WIN32
// A folder that may be searched but not listed: the read fails, and each
// file's own test (which needs only the search right) finds them.
TEST_F(ListedCheckTest, UnlistableFolderFallsBackToEachFile) {
  // With only the search right the folder read fails, yet each file's own test succeeds, so the
  // answer stays true.
  List(Files(dir_ / "files/a", 20));
  fs::permissions(dir_ / "files/a", fs::perms::owner_exec);
  EXPECT_TRUE(AllListedFilesExist(ctx_));
  // The rights are restored so the temporary folder can be deleted afterwards.
  fs::permissions(dir_ / "files/a", fs::perms::owner_all);
}
#endif

// The platform's folder read itself.
class KindsInFolderTest : public ::testing::Test {
 protected:
  TempDir dir_;
  Env* env_ = testing::TestEnv();
};

TEST_F(KindsInFolderTest, TellsEachNamesKindAndNothingForTheRest) {
  Files(dir_ / "a", 3);
  fs::create_directory(dir_ / "a/sub");
  // The names include one that is absent, a subfolder, and f0 twice. The result has one kind per
  // name in the same order: kOther for the absent one, and each duplicate answered.
  const std::vector<std::string_view> names{"f0", "sub", "absent", "f2", "f0"};
  const auto kinds = env_->KindsInFolder(dir_ / "a", names, 1000);
  EXPECT_EQ(kinds,
            (std::vector<FileKind>{FileKind::kRegular, FileKind::kDirectory, FileKind::kOther,
                                   FileKind::kRegular, FileKind::kRegular}));
  // A missing folder or a path naming a file throws rather than returning kinds.
  EXPECT_THROW(env_->KindsInFolder(dir_ / "gone", names, 1000), IoError);
  EXPECT_THROW(env_->KindsInFolder(dir_ / "a/f1", names, 1000), IoError);
}

// With a cap of 10 entries out of 200, some names but not all are met. Only bounds are checked,
// since the order in which the folder lists its entries is not fixed.
TEST_F(KindsInFolderTest, StopsAfterTheMostEntries) {
  Files(dir_ / "a", 200);
  std::vector<std::string> owned;
  for (int i = 0; i < 200; ++i) owned.push_back(std::string("f").append(std::to_string(i)));
  // The views point into owned, which must outlive the KindsInFolder call.
  const std::vector<std::string_view> names(owned.begin(), owned.end());
  const auto kinds = env_->KindsInFolder(dir_ / "a", names, 10);
  const auto met = std::count(kinds.begin(), kinds.end(), FileKind::kRegular);
  EXPECT_GE(met, 1);
  EXPECT_LT(met, 200);
}

}  // namespace
}  // namespace tresoria
