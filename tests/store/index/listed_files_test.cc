// The vault check reads each folder once instead of testing each listed file:
// its answer must stay the one a test per file gives.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>

#include "store/base/hex.h"
#include "store/base/io_error.h"
#include "store/base/paths.h"
#include "store/files/files.h"
#include "store/hold/context.h"
#include "store/index/index_read.h"
#include "store/index/vault_index.h"
#include "store/platform/env_wrapper.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace tresoria {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteAll;

constexpr bool kCaseBlindNames = kNativePathStyle == PathStyle::kWindows;

// Counts the existence tests and the folder reads the check makes on the
// test's own thread (not those of a read ahead).
class CountingEnv : public EnvWrapper {
 public:
  CountingEnv() : EnvWrapper(testing::TestEnv()) {}
  bool Stat(const std::string& path, FileInfo* info, bool follow) override {
    if (OnMain()) ++stats;
    return EnvWrapper::Stat(path, info, follow);
  }
  std::vector<FileKind> KindsInFolder(const std::string& dir,
                                      const std::vector<std::string_view>& names,
                                      size_t mostEntries) override {
    if (OnMain()) ++reads;
    return EnvWrapper::KindsInFolder(dir, names, mostEntries);
  }
  std::atomic<int> stats = 0;
  std::atomic<int> reads = 0;

 private:
  bool OnMain() const { return std::this_thread::get_id() == main_; }
  const std::thread::id main_ = std::this_thread::get_id();
};

// The answer of one test per listed file, as the check gave it before.
bool EachFileThere(const std::vector<std::string>& lines) {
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
  bool allThere;
  int mostStats;  // existence tests the check may make; -1: any number
  int reads;      // folder reads it makes
};

void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.label; }

class ListedCheckTest : public ::testing::Test {
 protected:
  ListedCheckTest() : ctx_(testing::TestContext(&env_, dir_.path())) {
    fs::create_directories(ctx_.paths.dir);
  }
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
  EXPECT_EQ(EachFileThere(lines), c.allThere);
  // Held, as at start, so that only the check's own tests are counted.
  const StoreGuard held(ctx_);
  env_.stats = 0;
  EXPECT_EQ(AllListedFilesExist(ctx_), c.allThere);
  if (c.mostStats >= 0) {
    EXPECT_LE(env_.stats, c.mostStats);
  }
  EXPECT_EQ(env_.reads, c.reads);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, GroupedCheckTest,
    ::testing::Values(GroupCase{"AllThereOneRead",
                                [](const std::string& r) { return Files(r + "/a", 40); }, true, 0,
                                1},
                      GroupCase{"OneGoneIsTestedAlone",
                                [](const std::string& r) {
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
                                  for (int i = 0; i < 3000; i += 300) few.push_back(lines[i]);
                                  return few;
                                },
                                true, 10, 1},
                      GroupCase{"NameDifferingOnlyInCase",
                                [](const std::string& r) {
                                  auto lines = Files(r + "/a", 20);
                                  WriteAll(r + "/a/Mixed.txt", "x");
                                  lines.push_back(r + "/a/MIXED.TXT");
                                  return lines;
                                },
                                kCaseBlindNames, kCaseBlindNames ? 0 : 1, 1},
                      GroupCase{"FolderIsALink",
                                [](const std::string& r) {
                                  Files(r + "/real", 20);
                                  std::error_code e;
                                  fs::create_directory_symlink(r + "/real", r + "/via", e);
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
                                  fs::remove_all(r + "/a");
                                  return lines;
                                },
                                false, -1, 1},
                      GroupCase{"ListedLinksAreFollowed",
                                [](const std::string& r) {
                                  auto lines = Files(r + "/a", 20);
                                  std::error_code e;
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
                                  fs::create_symlink(r + "/a/nothing", r + "/a/dangling", e);
                                  if (e) return std::vector<std::string>{};
                                  lines.push_back(r + "/a/dangling");
                                  return lines;
                                },
                                false, 1, 1},
                      GroupCase{"ListedFolderIsNoFile",
                                [](const std::string& r) {
                                  auto lines = Files(r + "/a", 20);
                                  fs::create_directory(r + "/a/sub");
                                  lines.push_back(r + "/a/sub");
                                  return lines;
                                },
                                false, 0, 1},
                      GroupCase{"LinesListedTwice",
                                [](const std::string& r) {
                                  auto lines = Files(r + "/a", 20);
                                  auto twice = lines;
                                  twice.insert(twice.end(), lines.begin(), lines.end());
                                  return twice;
                                },
                                true, 0, 1},
                      GroupCase{"FolderNamedWithDots",
                                [](const std::string& r) {
                                  auto lines = Files(r + "/a", 20);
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
  List(Files(dir_ / "files/a", 20));
  fs::permissions(dir_ / "files/a", fs::perms::owner_exec);
  EXPECT_TRUE(AllListedFilesExist(ctx_));
  fs::permissions(dir_ / "files/a", fs::perms::owner_all);
}
#endif

// What the last check recorded of each folder spares the next its reads,
// and never changes an answer: whatever changed since, the check still says
// what one test per file says.
class RecordedCheckTest : public ListedCheckTest {
 protected:
  RecordedCheckTest() {
    // Folders made by the test are seconds old; a clock a minute ahead lets
    // their stamps stand as proof.
    ctx_.clock = [] { return std::time(nullptr) + 60; };
    lines_ = Files(dir_ / "files/a", 20);
    for (auto& l : Files(dir_ / "files/b", 20)) lines_.push_back(l);
    List(lines_);
    // Past the file system clock's tick: a change the test makes after the
    // first check cannot share the folder's recorded times.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  // The check's answer, and how many folders it read for it.
  std::pair<bool, int> Check(IndexReadAhead ahead = {}) {
    env_.reads = 0;
    const bool all = AllListedFilesExist(ctx_, std::move(ahead));
    return {all, env_.reads};
  }
  bool Stamped() { return env_.StampOfFolder(dir_ / "files/a").has_value(); }
  // Starts the read ahead and waits for its end and the file system clock's
  // next tick, so that a change made after it is one it did not see.
  IndexReadAhead ReadAheadToItsEnd() {
    IndexReadAhead ahead = ReadIndexAhead(ctx_);
    if (ahead.read.valid()) ahead.read.wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return ahead;
  }
  std::vector<std::string> lines_;
};

TEST_F(RecordedCheckTest, ASecondCheckReadsNoFolder) {
  if (!Stamped()) GTEST_SKIP() << "this file system's folders keep no stamp the check trusts";
  EXPECT_EQ(Check(), std::make_pair(true, 2));
  EXPECT_TRUE(fs::exists(ctx_.paths.checked));
  EXPECT_EQ(Check(), std::make_pair(true, 0));
}

// At start the folders are read on a thread of their own while the toolkit
// starts; the check, holding the store, reads again only those whose stamps
// have moved since.
TEST_F(RecordedCheckTest, FoldersReadAheadAreNotReadAgainUnlessChanged) {
  if (!Stamped()) GTEST_SKIP() << "this file system's folders keep no stamp the check trusts";
  EXPECT_EQ(Check(ReadIndexAhead(ctx_)), std::make_pair(true, 0));

  fs::remove(ctx_.paths.checked);
  IndexReadAhead ahead = ReadAheadToItsEnd();
  ASSERT_TRUE(ahead.read.valid());
  fs::remove(lines_[25]);
  EXPECT_EQ(Check(std::move(ahead)), std::make_pair(false, 1));

  // A file tested on its own (too few listed beside it for a read) is
  // looked at again whatever the folders say.
  WriteAll(lines_[25], "back");
  const std::vector<std::string> few = Files(dir_ / "files/few", 2);
  lines_.insert(lines_.end(), few.begin(), few.end());
  List(lines_);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_EQ(Check().first, true);
  ahead = ReadAheadToItsEnd();
  ASSERT_TRUE(ahead.read.valid());
  fs::remove(few[1]);
  EXPECT_EQ(Check(std::move(ahead)), std::make_pair(false, 0));
}

// Start-up hands the read ahead to the check; one begun for another store
// is no answer for this one, whose check goes by its own index.
TEST_F(RecordedCheckTest, AReadAheadOfAnotherStoreIsNotTaken) {
  if (!Stamped()) GTEST_SKIP() << "this file system's folders keep no stamp the check trusts";
  ASSERT_EQ(Check(), std::make_pair(true, 2));
  IndexReadAhead ahead = ReadAheadToItsEnd();
  ASSERT_TRUE(ahead.read.valid());
  StoreContext other = testing::TestContext(&env_, dir_ / "other");
  other.clock = ctx_.clock;
  fs::create_directories(other.paths.dir);
  WriteAll(other.paths.vaultIndex, lines_[0] + "\r\n" + (dir_ / "files/a/never-made") + "\r\n");
  IndexRead checked;
  EXPECT_FALSE(AllListedFilesExist(other, std::move(ahead), &checked));
  IndexLines listed;
  IndexReader(other, std::move(checked)).ReadAll(listed);
  ASSERT_EQ(listed.Count(), 2u);
  EXPECT_EQ(listed.Line(1), dir_ / "files/a/never-made");
}

// The record read ahead stands for the one under the hold only while it is
// still that file: rewritten in between (by another window), the check
// compares against what is there now, and puts what it found in its place.
TEST_F(RecordedCheckTest, ARecordRewrittenAfterTheReadAheadIsReadAgain) {
  if (!Stamped()) GTEST_SKIP() << "this file system's folders keep no stamp the check trusts";
  ASSERT_EQ(Check(), std::make_pair(true, 2));
  const std::string found = testing::ReadAll(ctx_.paths.checked);
  IndexReadAhead ahead = ReadAheadToItsEnd();
  ASSERT_TRUE(ahead.read.valid());
  WriteAll(ctx_.paths.checked, "tresoria checked folders 1\n");
  EXPECT_EQ(Check(std::move(ahead)), std::make_pair(true, 0));
  EXPECT_EQ(testing::ReadAll(ctx_.paths.checked), found);
}

TEST_F(RecordedCheckTest, AFolderChangedInItsLastSecondsIsReadAtEveryCheck) {
  ctx_.clock = [] { return std::time(nullptr); };
  EXPECT_EQ(Check(), std::make_pair(true, 2));
  EXPECT_EQ(Check(), std::make_pair(true, 2));
  EXPECT_FALSE(fs::exists(ctx_.paths.checked));
}

// A folder's own times move when it is renamed on Linux; whether NTFS moves
// them is not promised, and its entries have not changed either way.
constexpr bool kMovedFolderTimesMove = kNativePathStyle == PathStyle::kPosix;

struct ChangeCase {
  const char* label;
  // Changes what folder "a" (below `files`) holds or is, or the listed
  // `lines`; false when the platform cannot make the change.
  bool (*change)(const std::string& files, std::vector<std::string>& lines);
  int reads;       // folders the check after the change reads; -1: either
  int readsAfter;  // and the one after it: 0 where all are files again
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.label; }

class ChangeAfterCheckTest : public RecordedCheckTest,
                             public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeAfterCheckTest, SameAnswerAsOneTestPerFile) {
  if (!Stamped()) GTEST_SKIP() << "this file system's folders keep no stamp the check trusts";
  ASSERT_EQ(Check(), std::make_pair(true, 2));
  if (!GetParam().change(dir_ / "files", lines_)) GTEST_SKIP() << "the platform cannot make it";
  List(lines_);
  const auto [all, reads] = Check();
  EXPECT_EQ(all, EachFileThere(lines_));
  if (GetParam().reads >= 0) {
    EXPECT_EQ(reads, GetParam().reads);
  }
  // What the check found after the change is what the next one trusts,
  // where every listed name in the folder is a file.
  EXPECT_EQ(Check(), std::make_pair(EachFileThere(lines_), GetParam().readsAfter));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangeAfterCheckTest,
    ::testing::Values(ChangeCase{"ListedFileRemoved",
                                 [](const std::string&, std::vector<std::string>& l) {
                                   return fs::remove(l[3]);
                                 },
                                 1, 1},
                      ChangeCase{"ListedFileRenamed",
                                 [](const std::string&, std::vector<std::string>& l) {
                                   fs::rename(l[3], l[3] + ".old");
                                   return true;
                                 },
                                 1, 1},
                      ChangeCase{"ListedFileReplacedByAFolder",
                                 [](const std::string&, std::vector<std::string>& l) {
                                   fs::remove(l[3]);
                                   return fs::create_directory(l[3]);
                                 },
                                 1, 1},
                      ChangeCase{"ListedFileReplacedByALink",
                                 [](const std::string&, std::vector<std::string>& l) {
                                   fs::remove(l[3]);
                                   std::error_code e;
                                   fs::create_symlink(l[4], l[3], e);
                                   return !e;
                                 },
                                 1, 1},
                      ChangeCase{"FolderReplacedByALinkToACopyWithoutOne",
                                 [](const std::string& files, std::vector<std::string>&) {
                                   fs::copy(files + "/a", files + "/copy");
                                   fs::remove(files + "/copy/f5");
                                   fs::rename(files + "/a", files + "/old");
                                   std::error_code e;
                                   fs::create_directory_symlink(files + "/copy", files + "/a", e);
                                   return !e;
                                 },
                                 1, 1},
                      ChangeCase{"FolderMovedAwayAndBack",
                                 [](const std::string& files, std::vector<std::string>&) {
                                   fs::rename(files + "/a", files + "/away");
                                   fs::rename(files + "/away", files + "/a");
                                   return true;
                                 },
                                 kMovedFolderTimesMove ? 1 : -1, 0},
                      ChangeCase{"FolderGone",
                                 [](const std::string& files, std::vector<std::string>&) {
                                   return fs::remove_all(files + "/a") > 0;
                                 },
                                 1, 1},
                      ChangeCase{"MissingNameListedInTheFolder",
                                 [](const std::string& files, std::vector<std::string>& l) {
                                   l.push_back(files + "/a/never-made");
                                   return true;
                                 },
                                 1, 1},
                      ChangeCase{"ListedNameDropped",
                                 [](const std::string&, std::vector<std::string>& l) {
                                   l.erase(l.begin());
                                   return true;
                                 },
                                 1, 0},
                      ChangeCase{"ListedFileWrittenTo",
                                 [](const std::string&, std::vector<std::string>& l) {
                                   WriteAll(l[3], "new content");
                                   return true;
                                 },
                                 0, 0}),
    [](const auto& info) { return std::string(info.param.label); });

struct SpoilCase {
  const char* label;
  void (*spoil)(const std::string& record);
};

void PrintTo(const SpoilCase& c, std::ostream* os) { *os << c.label; }

class SpoiltFolderRecordTest : public RecordedCheckTest,
                               public ::testing::WithParamInterface<SpoilCase> {};

// A record that is not whole is no record: every folder is read, and a good
// one takes its place where it can.
TEST_P(SpoiltFolderRecordTest, IsIgnoredAndWrittenAnew) {
  if (!Stamped()) GTEST_SKIP() << "this file system's folders keep no stamp the check trusts";
  ASSERT_EQ(Check(), std::make_pair(true, 2));
  GetParam().spoil(ctx_.paths.checked);
  EXPECT_EQ(Check(), std::make_pair(true, 2));
  if (fs::is_regular_file(ctx_.paths.checked)) {
    EXPECT_EQ(Check(), std::make_pair(true, 0));
  }
  for (const auto& entry : fs::directory_iterator(ctx_.paths.dir)) {
    EXPECT_FALSE(IsWorkFileName(entry.path().filename().string())) << entry.path();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Spoilt, SpoiltFolderRecordTest,
    ::testing::Values(
        SpoilCase{"Emptied", [](const std::string& r) { WriteAll(r, ""); }},
        SpoilCase{"CutShort",
                  [](const std::string& r) { fs::resize_file(r, fs::file_size(r) / 2); }},
        SpoilCase{"OneDigitChanged",
                  [](const std::string& r) {
                    std::string text = testing::ReadAll(r);
                    const size_t at = text.find('\n') + 1;
                    text[at] = text[at] == '1' ? '2' : '1';
                    WriteAll(r, text);
                  }},
        SpoilCase{"Garbage", [](const std::string& r) { WriteAll(r, std::string(5000, '\xff')); }},
        SpoilCase{"AFolderInItsPlace",
                  [](const std::string& r) {
                    fs::remove(r);
                    fs::create_directory(r);
                    WriteAll(r + "/inside", "x");
                  }}),
    [](const auto& info) { return std::string(info.param.label); });

// The record with each folder's line rewritten by `change` (its fields, as
// split at spaces) under the first line `head`, closed by a check value of
// its own, as a good record is.
std::string RemadeRecord(const std::string& record, const std::string& head,
                         const std::function<void(std::vector<std::string>&)>& change) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < record.size();) {
    const size_t end = record.find('\n', at);
    lines.push_back(record.substr(at, end - at));
    at = end + 1;
  }
  std::string body = head + "\n";
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    std::vector<std::string> fields;
    for (size_t at = 0; at <= lines[i].size();) {
      size_t end = lines[i].find(' ', at);
      if (end == std::string::npos) end = lines[i].size();
      fields.push_back(lines[i].substr(at, end - at));
      at = end + 1;
    }
    change(fields);
    std::string line;
    for (const auto& f : fields) line += (line.empty() ? "" : " ") + f;
    body += line + "\n";
  }
  unsigned char sum[16];
  crypto_generichash(sum, sizeof sum, reinterpret_cast<const unsigned char*>(body.data()),
                     body.size(), nullptr, 0);
  return body + Hex(sum, sizeof sum) + "\n";
}

std::string Bumped(const std::string& number) { return std::to_string(std::stoull(number) + 1); }

// The fields of a folder's line: volume, file, the two times, then the
// mounting's mount and boot.
constexpr size_t kMountField = 4;
constexpr size_t kBootField = 5;

struct MountingCase {
  const char* label;
  std::string head;
  void (*change)(std::vector<std::string>& fields);
};

void PrintTo(const MountingCase& c, std::ostream* os) { *os << c.label; }

class OtherMountingRecordTest : public RecordedCheckTest,
                                public ::testing::WithParamInterface<MountingCase> {};

// A stamp is proof only within the mounting it was taken in: a volume edited
// while unmounted can keep its folders' identity and times. A record of
// another mounting, or from before records named one, is no error: its
// folders are read again, and what they hold is recorded anew.
TEST_P(OtherMountingRecordTest, IsReadAgainAndRecordedAnew) {
  if (!Stamped()) GTEST_SKIP() << "this file system's folders keep no stamp the check trusts";
  if (!env_.StampOfFolder(dir_ / "files/a")->mounting.Known()) {
    GTEST_SKIP() << "this platform names no mounting of the test's volume";
  }
  ASSERT_EQ(Check(), std::make_pair(true, 2));
  const std::string good = testing::ReadAll(ctx_.paths.checked);
  WriteAll(ctx_.paths.checked, RemadeRecord(good, GetParam().head, GetParam().change));
  EXPECT_EQ(Check(), std::make_pair(true, 2));
  EXPECT_EQ(testing::ReadAll(ctx_.paths.checked), good);
  EXPECT_EQ(Check(), std::make_pair(true, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Mountings, OtherMountingRecordTest,
    ::testing::Values(
        MountingCase{"WrittenBeforeMountings", "tresoria checked folders 1",
                     [](std::vector<std::string>& f) {
                       f.erase(f.begin() + kMountField, f.begin() + kBootField + 1);
                     }},
        MountingCase{"AnotherMount", "tresoria checked folders 2",
                     [](std::vector<std::string>& f) { f[kMountField] = Bumped(f[kMountField]); }},
        MountingCase{"AnotherBoot", "tresoria checked folders 2",
                     [](std::vector<std::string>& f) { f[kBootField] = Bumped(f[kBootField]); }},
        MountingCase{"NoMountingKnown", "tresoria checked folders 2",
                     [](std::vector<std::string>& f) { f[kMountField] = f[kBootField] = "0"; }}),
    [](const auto& info) { return std::string(info.param.label); });

// Stamps as a platform gives them that cannot tell one mounting from the next
// (Windows, off the system's own volume).
class NoMountingEnv : public EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  std::optional<FolderStamp> StampOfFolder(const std::string& dir) override {
    std::optional<FolderStamp> stamp = EnvWrapper::StampOfFolder(dir);
    if (stamp) stamp->mounting = {};
    return stamp;
  }
};

// Such stamps prove nothing to a later run, which reads every folder again;
// within one run they still spare the check what was read ahead.
TEST_F(RecordedCheckTest, StampsOfNoKnownMountingHoldOnlyWithinTheRun) {
  if (!Stamped()) GTEST_SKIP() << "this file system's folders keep no stamp the check trusts";
  NoMountingEnv unmounted(&env_);
  ctx_.env = &unmounted;
  EXPECT_EQ(Check(), std::make_pair(true, 2));
  EXPECT_EQ(Check(), std::make_pair(true, 2));
  EXPECT_EQ(Check(ReadAheadToItsEnd()), std::make_pair(true, 0));
  fs::remove(lines_[3]);
  EXPECT_EQ(Check(), std::make_pair(false, 2));
}

// The platform's folder read itself.
class KindsInFolderTest : public ::testing::Test {
 protected:
  TempDir dir_;
  Env* env_ = testing::TestEnv();
};

TEST_F(KindsInFolderTest, TellsEachNamesKindAndNothingForTheRest) {
  Files(dir_ / "a", 3);
  fs::create_directory(dir_ / "a/sub");
  const std::vector<std::string_view> names{"f0", "sub", "absent", "f2", "f0"};
  const auto kinds = env_->KindsInFolder(dir_ / "a", names, 1000);
  EXPECT_EQ(kinds,
            (std::vector<FileKind>{FileKind::kRegular, FileKind::kDirectory, FileKind::kOther,
                                   FileKind::kRegular, FileKind::kRegular}));
  EXPECT_THROW(env_->KindsInFolder(dir_ / "gone", names, 1000), IoError);
  EXPECT_THROW(env_->KindsInFolder(dir_ / "a/f1", names, 1000), IoError);
}

TEST_F(KindsInFolderTest, StopsAfterTheMostEntries) {
  Files(dir_ / "a", 200);
  std::vector<std::string> owned;
  for (int i = 0; i < 200; ++i) owned.push_back(std::string("f").append(std::to_string(i)));
  const std::vector<std::string_view> names(owned.begin(), owned.end());
  const auto kinds = env_->KindsInFolder(dir_ / "a", names, 10);
  const auto met = std::count(kinds.begin(), kinds.end(), FileKind::kRegular);
  EXPECT_GE(met, 1);
  EXPECT_LT(met, 200);
}

// A folder's stamp moves with every entry made, removed or renamed in it and
// with every change to the folder itself, and with nothing else.
struct StampCase {
  const char* label;
  void (*act)(const std::string& folder);
  bool moves;
  bool posixOnly = false;
};

void PrintTo(const StampCase& c, std::ostream* os) { *os << c.label; }

class FolderStampTest : public KindsInFolderTest,
                        public ::testing::WithParamInterface<StampCase> {};

TEST_P(FolderStampTest, MovesWithTheEntriesAlone) {
  if (GetParam().posixOnly && kNativePathStyle != PathStyle::kPosix) {
    GTEST_SKIP() << "a POSIX change";
  }
  Files(dir_ / "a", 3);
  const auto before = env_->StampOfFolder(dir_ / "a");
  if (!before) GTEST_SKIP() << "this file system's folders keep no stamp the check trusts";
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // past the clock's tick
  GetParam().act(dir_ / "a");
  const auto after = env_->StampOfFolder(dir_ / "a");
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->id, before->id);
  EXPECT_EQ(*after != *before, GetParam().moves);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FolderStampTest,
    ::testing::Values(
        StampCase{"EntryMade", [](const std::string& d) { WriteAll(d + "/new", "x"); }, true},
        StampCase{"EntryRemoved", [](const std::string& d) { fs::remove(d + "/f0"); }, true},
        StampCase{"EntryRenamed", [](const std::string& d) { fs::rename(d + "/f0", d + "/g0"); },
                  true},
        // Windows folders have no access bits for this to change.
        StampCase{"FolderAccessChanged",
                  [](const std::string& d) { fs::permissions(d, fs::perms::owner_all); }, true,
                  /*posixOnly=*/true},
        StampCase{"FileWrittenTo", [](const std::string& d) { WriteAll(d + "/f0", "more"); },
                  false},
        StampCase{"FileAccessChanged",
                  [](const std::string& d) { fs::permissions(d + "/f0", fs::perms::owner_read); },
                  false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(KindsInFolderTest, StampFollowsLinksAndNamesOnlyFolders) {
  Files(dir_ / "a", 1);
  const auto real = env_->StampOfFolder(dir_ / "a");
  if (!real) GTEST_SKIP() << "this file system's folders keep no stamp the check trusts";
  std::error_code e;
  fs::create_directory_symlink(dir_ / "a", dir_ / "via", e);
  if (!e) {
    EXPECT_EQ(env_->StampOfFolder(dir_ / "via"), real);
  }
  EXPECT_FALSE(env_->StampOfFolder(dir_ / "a/f0").has_value());
  EXPECT_FALSE(env_->StampOfFolder(dir_ / "gone").has_value());
}

}  // namespace
}  // namespace tresoria
