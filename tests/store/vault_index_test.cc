/*
 * Tests the vault index file. Appending or removing a name rewrites the whole index with every
 * kept line ending in CRLF, and leaves the store folder holding only vault.dat. EnsureIndex
 * creates an empty index only when none is there. A missing index makes the open throw, and
 * nothing is written. A reader keeps reading the file it opened, and AllListedFilesExist asks each
 * line to name an existing file.
 */
#include "store/vault_index.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "store/io_error.h"
#include "support/store_probe.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace tresoria {
namespace {

using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

class VaultIndexTest : public testing::StoreTest {
 protected:
  // Each test starts with the store folder present; a test that needs it gone removes it itself.
  VaultIndexTest() { std::filesystem::create_directories(ctx_.paths.dir); }
  std::vector<std::string> Lines() { return testing::IndexLines(ctx_); }
};

struct RewriteCase {
  const char* label;
  std::string before;
  bool append;  // else remove
  std::string name;
  std::string after;
};

class IndexRewriteTest : public VaultIndexTest,
                         public ::testing::WithParamInterface<RewriteCase> {};

// Each case writes `before`, makes one append or removal, and expects `after` byte for byte; the
// entry check shows no working file is left beside the index.
TEST_P(IndexRewriteTest, RewritesEveryKeptLineWithCrLf) {
  WriteAll(ctx_.paths.vaultIndex, GetParam().before);
  if (GetParam().append) {
    AppendToIndex(ctx_, GetParam().name);
  } else {
    RemoveFromIndex(ctx_, GetParam().name);
  }
  EXPECT_EQ(ReadAll(ctx_.paths.vaultIndex), GetParam().after);
  EXPECT_EQ(testing::StoreEntries(ctx_), std::vector<std::string>{"vault.dat"});
}

// A lone CR ends a line, so "a\rb" becomes "a\r\nb\r\n", while a lone LF stays inside its line.
// Text from Ctrl-Z on is dropped, so "a\r\n\x1ab\r\n" plus "c" gives "a\r\nc\r\n". A removal drops
// every line equal to the name, case included.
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

// With the folder removed, EnsureIndex returns false and leaves an empty index, which means it
// made the folder too; on an existing index it returns true and keeps its content.
TEST_F(VaultIndexTest, EnsureIndexCreatesOnlyWhenMissing) {
  std::filesystem::remove_all(ctx_.paths.dir);
  EXPECT_FALSE(EnsureIndex(ctx_));
  EXPECT_EQ(std::filesystem::file_size(ctx_.paths.vaultIndex), 0u);
  WriteAll(ctx_.paths.vaultIndex, "keep\r\n");
  EXPECT_TRUE(EnsureIndex(ctx_));
  EXPECT_EQ(Lines(), std::vector<std::string>{"keep"});
}

TEST_F(VaultIndexTest, MissingIndexIsFileNotFoundAtTheOpen) {
  try {
    IndexReader reader(ctx_);
    FAIL();
  } catch (const IoError& e) {
    // 2 is ENOENT on POSIX and ERROR_FILE_NOT_FOUND on Windows.
    EXPECT_EQ(e.number(), 2);
  }
  EXPECT_THROW(LoadIndex(ctx_, [](const std::string&) {}), IoError);
  EXPECT_THROW(AppendToIndex(ctx_, "x"), IoError);
  EXPECT_THROW(RemoveFromIndex(ctx_, "x"), IoError);
  // Neither an append nor a removal creates a missing index.
  EXPECT_FALSE(std::filesystem::exists(ctx_.paths.vaultIndex));
  EXPECT_TRUE(testing::StoreEntries(ctx_).empty());
}

// The open is the first step: what happens to the name afterwards does not
// change what the reader reads.
TEST_F(VaultIndexTest, ReaderReadsTheIndexItOpened) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows removes no file that is open";
#endif
  WriteAll(ctx_.paths.vaultIndex, "a\r\nb\r\n");
  IndexReader reader(ctx_);
  // The name goes after the open, yet both lines are still read through the open file.
  std::filesystem::remove(ctx_.paths.vaultIndex);
  std::vector<std::string> lines;
  reader.ForEach([&](const std::string& l) { lines.push_back(l); });
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
}

TEST_F(VaultIndexTest, AllListedFilesExist) {
  const std::string a = dir_ / "a";
  const std::string b = dir_ / "b";
  WriteAll(a, "1");
  WriteAll(b, "2");
  // An empty index lists nothing, so the check holds.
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

}  // namespace
}  // namespace tresoria
