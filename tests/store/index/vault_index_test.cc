/*
 * Tests the vault index: how it is rewritten on append and remove with every kept line ending in
 * CRLF, how it is created when missing, how IndexReader reads it line by line or into an
 * IndexLines buffer under limits, and how AllListedFilesExist decides that every listed path is an
 * existing file. Later suites check the hand-over of lines already read, either by the start-up
 * check or by a read-ahead on another thread. The next reader reuses those lines only when the
 * file is unchanged, and for the read-ahead also settled; otherwise it rereads the file. Fixtures
 * put ctx_.env on wrappers that log or count reads.
 */
#include "store/index/vault_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "store/base/io_error.h"
#include "store/platform/env_wrapper.h"
#include "support/fault_env.h"
#include "support/store_fixture.h"
#include "support/store_probe.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace tresoria {
namespace {

using testing::FaultEnv;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

class VaultIndexTest : public testing::StoreTest {
 protected:
  // Tests write the index straight into the store folder, so the folder must exist first; the
  // EnsureIndex test removes it again on purpose.
  VaultIndexTest() { std::filesystem::create_directories(ctx_.paths.dir); }
  std::vector<std::string> Lines() { return testing::IndexLines(ctx_); }
};

// One table row: the exact index bytes before, which rewrite runs with which name, and the exact
// bytes expected after.
struct RewriteCase {
  const char* label;
  std::string before;
  bool append;  // else remove
  std::string name;
  std::string after;
};

class IndexRewriteTest : public VaultIndexTest,
                         public ::testing::WithParamInterface<RewriteCase> {};

// Each row runs one append or remove on a prepared file and compares bytes, so line-end
// normalisation is checked along with the listed names.
TEST_P(IndexRewriteTest, RewritesEveryKeptLineWithCrLf) {
  WriteAll(ctx_.paths.vaultIndex, GetParam().before);
  if (GetParam().append) {
    AppendToIndex(ctx_, GetParam().name);
  } else {
    RemoveFromIndex(ctx_, GetParam().name);
  }
  EXPECT_EQ(ReadAll(ctx_.paths.vaultIndex), GetParam().after);
  // Only vault.dat is reported afterwards, so the rewrite must leave no working file of its own in
  // the store.
  EXPECT_EQ(testing::StoreEntries(ctx_), std::vector<std::string>{"vault.dat"});
}

// Worked rows: "a\rb" with an unlisted name becomes "a\r\nb\r\n", because a lone CR ends a line
// and the missing last end is added. A bare LF stays inside its line. Nothing after Ctrl-Z
// survives, so appending c to "a\r\n\x1ab\r\n" gives "a\r\nc\r\n". Removal matches case exactly
// and drops every copy of the name, and an empty line is kept as a line.
INSTANTIATE_TEST_SUITE_P(
    Cases, IndexRewriteTest,
    ::testing::Values(RewriteCase{"AppendToEmpty", "", true, "/a/b", "/a/b\r\n"},
                      RewriteCase{"AppendKeepsOrder", "x\r\ny\r\n", true, "z", "x\r\ny\r\nz\r\n"},
                      RewriteCase{"RemoveBothOfTwo", "a\r\nb\r\na\r\n", false, "a", "b\r\n"},
                      RewriteCase{"RemoveIsCaseExact", "File\r\nfile\r\n", false, "FILE",
                                  "File\r\nfile\r\n"},
                      RewriteCase{"RemoveUnlistedKeepsAll", "a\r\nb\r\n", false, "c", "a\r\nb\r\n"},
                      RewriteCase{"LoneCrBecomesCrLf", "a\rb", false, "c", "a\r\nb\r\n"},
                      RewriteCase{"MissingLastEndAdded", "a\r\nb", true, "c", "a\r\nb\r\nc\r\n"},
                      RewriteCase{"InnerLfStays", "a\nb\r\n", false, "c", "a\nb\r\n"},
                      RewriteCase{"AfterCtrlZGone",
                                  "a\r\n\x1a"
                                  "b\r\n",
                                  true, "c", "a\r\nc\r\n"},
                      RewriteCase{"EmptyLineKept", "\r\nx\r\n", false, "x", "\r\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// After remove_all the call has to make the folder as well as an empty file, and it returns false.
// With an index present it returns true and leaves the content as it was.
TEST_F(VaultIndexTest, EnsureIndexCreatesOnlyWhenMissing) {
  std::filesystem::remove_all(ctx_.paths.dir);
  EXPECT_FALSE(EnsureIndex(ctx_));
  EXPECT_EQ(std::filesystem::file_size(ctx_.paths.vaultIndex), 0u);
  WriteAll(ctx_.paths.vaultIndex, "keep\r\n");
  EXPECT_TRUE(EnsureIndex(ctx_));
  EXPECT_EQ(Lines(), std::vector<std::string>{"keep"});
}

// Every entry point throws IoError when the index is missing, with number 2 at the open, and none
// of them creates the index or any other store entry as a side effect.
TEST_F(VaultIndexTest, MissingIndexIsFileNotFoundAtTheOpen) {
  try {
    IndexReader reader(ctx_);
    FAIL();
  } catch (const IoError& e) {
    EXPECT_EQ(e.number(), 2);
  }
  EXPECT_THROW(LoadIndex(ctx_, [](const std::string&) {}), IoError);
  EXPECT_THROW(AppendToIndex(ctx_, "x"), IoError);
  EXPECT_THROW(RemoveFromIndex(ctx_, "x"), IoError);
  EXPECT_FALSE(std::filesystem::exists(ctx_.paths.vaultIndex));
  EXPECT_TRUE(testing::StoreEntries(ctx_).empty());
}

// The open is the first step: what happens to the name afterwards does not
// change what the reader reads.
TEST_F(VaultIndexTest, ReaderReadsTheIndexItOpened) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows removes no file that is open";
#endif
  // The reader opens the file at construction, so removing the name afterwards, which POSIX
  // allows, still lets it read the original two lines.
  WriteAll(ctx_.paths.vaultIndex, "a\r\nb\r\n");
  IndexReader reader(ctx_);
  std::filesystem::remove(ctx_.paths.vaultIndex);
  std::vector<std::string> lines;
  reader.ForEach([&](const std::string& l) { lines.push_back(l); });
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
}

// An empty index lists nothing, so the answer is true. Removing a listed file, an empty line, or a
// line naming a folder each makes it false.
TEST_F(VaultIndexTest, AllListedFilesExist) {
  const std::string a = dir_ / "a";
  const std::string b = dir_ / "b";
  WriteAll(a, "1");
  WriteAll(b, "2");
  WriteAll(ctx_.paths.vaultIndex, "");
  EXPECT_TRUE(AllListedFilesExist(ctx_));
  WriteAll(ctx_.paths.vaultIndex, a + "\r\n" + b + "\r\n");
  EXPECT_TRUE(AllListedFilesExist(ctx_));
  std::filesystem::remove(a);
  EXPECT_FALSE(AllListedFilesExist(ctx_));
  WriteAll(ctx_.paths.vaultIndex, b + "\r\n\r\n");
  EXPECT_FALSE(AllListedFilesExist(ctx_));  // an empty line names no file
  WriteAll(ctx_.paths.vaultIndex, b + "\r\n" + dir_.path() + "\r\n");
  EXPECT_FALSE(AllListedFilesExist(ctx_));  // a folder is no file
}

// ReadAll keeps the very lines ForEach visits, cut lines and line ends
// included, whichever way the file ends.
class IndexReadAllTest : public VaultIndexTest,
                         public ::testing::WithParamInterface<std::string> {};

// ReadAll appends to the buffer instead of clearing it: the pre-added line stays at 0 and the
// file's lines start at 1.
TEST_P(IndexReadAllTest, SameLinesAsForEach) {
  WriteAll(ctx_.paths.vaultIndex, GetParam());
  std::vector<std::string> visited;
  IndexReader(ctx_).ForEach([&](const std::string& l) { visited.push_back(l); });
  IndexLines lines;
  lines.Add("kept before");
  EXPECT_TRUE(IndexReader(ctx_).ReadAll(lines));
  std::vector<std::string> read;
  for (size_t i = 1; i < lines.Count(); ++i) read.emplace_back(lines.Line(i));
  EXPECT_EQ(lines.Line(0), "kept before");
  EXPECT_EQ(read, visited);
}

// The inputs cover an empty file, a lone CR, an inner LF, a missing last end, a Ctrl-Z, a line
// exactly kLongestIndexLine long, and one 70000 bytes longer followed by NUL bytes. Whatever
// ForEach makes of each, ReadAll must match.
INSTANTIATE_TEST_SUITE_P(Files, IndexReadAllTest,
                         ::testing::Values("", "a\r\nb\r\n", "a\rb", "a\nb\r\n", "\r\n\r\nx",
                                           std::string("a\r\n\x1a"
                                                       "b\r\n"),
                                           std::string(kLongestIndexLine, 'n') + "\r\nnext",
                                           std::string(kLongestIndexLine + 70000, 'c') + "\r\n" +
                                               std::string(3, '\0') + "\r\n"));

// The second argument caps the line count and the third caps the bytes of line text, line ends
// excluded. With cap 2 it keeps "ab","cd" and returns false. With 10 lines and 5 bytes it keeps
// "ab","cd" (4 bytes), since "ef" would make 6. With 3 and 6, everything fits exactly, so it
// returns true.
TEST_F(VaultIndexTest, ReadAllKeepsWhatFitsAndReadsTheRest) {
  WriteAll(ctx_.paths.vaultIndex, "ab\r\ncd\r\nef\r\n");
  IndexLines lines;
  EXPECT_FALSE(IndexReader(ctx_).ReadAll(lines, 2));
  ASSERT_EQ(lines.Count(), 2u);
  EXPECT_EQ(lines.Line(1), "cd");
  lines = IndexLines();
  EXPECT_FALSE(IndexReader(ctx_).ReadAll(lines, 10, 5));
  ASSERT_EQ(lines.Count(), 2u);
  EXPECT_EQ(lines.Bytes(), 4u);
  lines = IndexLines();
  EXPECT_TRUE(IndexReader(ctx_).ReadAll(lines, 3, 6));
  EXPECT_EQ(lines.Count(), 3u);
}

// The start-up check hands what it read to the list: the list's reader then
// reads no byte of the index, unless the index changed in between.
struct LeftReadCase {
  const char* label;
  void (*change)(const StoreContext& ctx);  // null: left as it is
  std::vector<std::string> listed;
  bool taken;  // the list took the check's lines
};

// gtest prints this label in test names and failures instead of the raw bytes of a struct holding
// a function pointer and a vector.
void PrintTo(const LeftReadCase& c, std::ostream* os) { *os << c.label; }

class LeftReadTest : public VaultIndexTest, public ::testing::WithParamInterface<LeftReadCase> {
 protected:
  // FaultEnv records each platform call in log(). Arm with kNone fails nothing and starts a new
  // log, so the "Read" entries counted below belong only to what follows it.
  LeftReadTest() : faults_(testing::TestEnv()) { ctx_.env = &faults_; }
  FaultEnv faults_;
};

TEST_P(LeftReadTest, NextReaderTakesTheCheckedLinesOnlyFromTheSameFile) {
  const LeftReadCase& c = GetParam();
  WriteAll(ctx_.paths.vaultIndex, "/no/such/a\r\n/no/such/b\r\n");
  IndexRead checked;
  // Both listed paths are absent, so the check answers false and leaves what it read in checked.
  EXPECT_FALSE(AllListedFilesExist(ctx_, {}, &checked));
  if (c.change != nullptr) c.change(ctx_);
  faults_.Arm(FaultEnv::Kind::kNone, 0);
  IndexLines lines;
  // The handed lines are used only if the file still matches what the check read; otherwise the
  // reader reads the file itself.
  EXPECT_TRUE(IndexReader(ctx_, std::move(checked)).ReadAll(lines));
  std::vector<std::string> listed;
  for (size_t i = 0; i < lines.Count(); ++i) listed.emplace_back(lines.Line(i));
  EXPECT_EQ(listed, c.listed);
  const auto reads = std::count(faults_.log().begin(), faults_.log().end(), "Read");
  // No "Read" call at all is the sign that the handed lines were taken.
  EXPECT_EQ(reads == 0, c.taken);

  // Taken once: handed on again, what is left of them is nothing, and the
  // reader reads the file.
  faults_.Arm(FaultEnv::Kind::kNone, 0);
  // checked was moved from and its lines already taken, so this reader gets nothing usable and
  // must read the file, yet it lists the same lines.
  lines = IndexLines();
  IndexReader(ctx_, std::move(checked)).ReadAll(lines);
  EXPECT_EQ(lines.Count(), c.listed.size());
  EXPECT_GT(std::count(faults_.log().begin(), faults_.log().end(), "Read"), 0);
}

// Replaced goes through AppendToIndex, which rewrites the index. WrittenInPlace overwrites the
// same file with WriteAll. ReadOtherwise has LoadIndex read the index in between without touching
// the handed lines.
INSTANTIATE_TEST_SUITE_P(
    Changes, LeftReadTest,
    ::testing::Values(
        LeftReadCase{"Unchanged", nullptr, {"/no/such/a", "/no/such/b"}, true},
        LeftReadCase{"Replaced",
                     [](const StoreContext& ctx) { AppendToIndex(ctx, "/c"); },
                     {"/no/such/a", "/no/such/b", "/c"},
                     false},
        LeftReadCase{"WrittenInPlace",
                     [](const StoreContext& ctx) { WriteAll(ctx.paths.vaultIndex, "/d\r\n"); },
                     {"/d"},
                     false},
        // Lines go only where they are handed: another reader in between
        // neither takes nor spoils them.
        LeftReadCase{"ReadOtherwise",
                     [](const StoreContext& ctx) { LoadIndex(ctx, [](const std::string&) {}); },
                     {"/no/such/a", "/no/such/b"},
                     true}),
    [](const auto& info) { return std::string(info.param.label); });

// At start the index is read on a thread of its own while the toolkit
// starts: the check takes that read only from the same file, unchanged since
// and settled before it was read, and otherwise reads the file itself.
class MainThreadReads : public EnvWrapper {
 public:
  // Only reads made on the thread that built this env are counted, so the read-ahead thread's own
  // reads do not show up in reads.
  MainThreadReads() : EnvWrapper(testing::TestEnv()) {}
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) override {
    return std::make_unique<Counted>(EnvWrapper::OpenForReading(path), *this);
  }
  std::atomic<int> reads{0};

 private:
  // Each call is forwarded to the wrapped file; only Read adds the count.
  class Counted final : public ReadableFile {
   public:
    Counted(std::unique_ptr<ReadableFile> file, MainThreadReads& env)
        : file_(std::move(file)), env_(env) {}
    size_t Read(char* buf, size_t n) override {
      if (std::this_thread::get_id() == env_.main_) ++env_.reads;
      return file_->Read(buf, n);
    }
    FileInfo Info() override { return file_->Info(); }
    void Close() override { file_->Close(); }
    std::intptr_t NativeHandle() const override { return file_->NativeHandle(); }

   private:
    std::unique_ptr<ReadableFile> file_;
    MainThreadReads& env_;
  };
  // Set once at construction: in these tests that is the test's main thread.
  const std::thread::id main_ = std::this_thread::get_id();
};

struct ReadAheadCase {
  const char* label;
  bool settled;                             // the index last changed minutes before
  void (*change)(const StoreContext& ctx);  // after the read ahead; null: none
  std::vector<std::string> checked;         // the lines the check went by
  // The check went by the read-ahead's lines without a read of its own on the main thread.
  bool taken;
};

void PrintTo(const ReadAheadCase& c, std::ostream* os) { *os << c.label; }

class ReadAheadTest : public VaultIndexTest, public ::testing::WithParamInterface<ReadAheadCase> {
 protected:
  ReadAheadTest() { ctx_.env = &env_; }
  MainThreadReads env_;
};

TEST_P(ReadAheadTest, TheCheckTakesItOnlyFromTheSameSettledFile) {
  const ReadAheadCase& c = GetParam();
  WriteAll(ctx_.paths.vaultIndex, "/no/such/a\r\n/no/such/b\r\n");
  const std::time_t now = std::time(nullptr);
  // When settled, the clock reports a minute after the write, so the file's last change is old.
  // Otherwise the clock equals the write time, the change looks fresh, and the read-ahead may not
  // be used even for an unchanged file.
  ctx_.clock = [now, settled = c.settled] { return settled ? now + 60 : now; };
  // The index is read on another thread; ahead.read reports when that read is done.
  IndexReadAhead ahead = ReadIndexAhead(ctx_);
  // The read ahead ended, and the file system clock's tick past, before any
  // change.
  ASSERT_TRUE(ahead.read.valid());
  ahead.read.wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  if (c.change != nullptr) c.change(ctx_);
  // Zeroed here so only the check's own main-thread reads are counted.
  env_.reads = 0;
  IndexRead handed;
  // handed receives the lines the check went by, whether they came from the read-ahead or from its
  // own read.
  EXPECT_FALSE(AllListedFilesExist(ctx_, std::move(ahead), &handed));
  EXPECT_EQ(env_.reads == 0, c.taken);
  // The list takes what the check went by.
  IndexLines lines;
  IndexReader(ctx_, std::move(handed)).ReadAll(lines);
  std::vector<std::string> checked;
  for (size_t i = 0; i < lines.Count(); ++i) checked.emplace_back(lines.Line(i));
  EXPECT_EQ(checked, c.checked);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadAheadTest,
    ::testing::Values(
        ReadAheadCase{"Unchanged", true, nullptr, {"/no/such/a", "/no/such/b"}, true},
        ReadAheadCase{
            "ChangedInItsLastSeconds", false, nullptr, {"/no/such/a", "/no/such/b"}, false},
        ReadAheadCase{"ReplacedSince",
                      true,
                      [](const StoreContext& ctx) { AppendToIndex(ctx, "/c"); },
                      {"/no/such/a", "/no/such/b", "/c"},
                      false},
        ReadAheadCase{"WrittenInPlaceSince",
                      true,
                      [](const StoreContext& ctx) {
                        // The new text has the same length as the old one, so size alone cannot
                        // reveal this change.
                        WriteAll(ctx.paths.vaultIndex, "/no/such/A\r\n/no/such/B\r\n");
                      },
                      {"/no/such/A", "/no/such/B"},
                      false}),
    [](const auto& info) { return std::string(info.param.label); });

// A read-ahead of a missing index does not stop the check: the check first throws IoError like a
// plain read would. A later one, whose read failed before the file existed, is ignored once /x is
// written, and the check reads the new file and hands that line on.
TEST_F(VaultIndexTest, AMissingIndexReadAheadLeavesTheCheckItsOwnRead) {
  EXPECT_THROW(AllListedFilesExist(ctx_, ReadIndexAhead(ctx_)), IoError);
  IndexReadAhead ahead = ReadIndexAhead(ctx_);
  ASSERT_TRUE(ahead.read.valid());
  ahead.read.wait();
  WriteAll(ctx_.paths.vaultIndex, "/x\r\n");
  IndexRead checked;
  EXPECT_FALSE(AllListedFilesExist(ctx_, std::move(ahead), &checked));
  IndexLines lines;
  IndexReader(ctx_, std::move(checked)).ReadAll(lines);
  ASSERT_EQ(lines.Count(), 1u);
  EXPECT_EQ(lines.Line(0), "/x");
}

}  // namespace
}  // namespace tresoria
