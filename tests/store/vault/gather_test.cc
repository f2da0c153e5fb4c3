#include "store/vault/gather.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "store/base/io_error.h"
#include "store/base/paths.h"
#include "store/files/files.h"
#include "store/index/vault_index.h"
#include "store/platform/env_wrapper.h"
#include "store/vault/locking.h"
#include "store/vault/refusals.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"
#ifndef _WIN32
#include "support/scratch_mount.h"
#endif

namespace tresoria {
namespace {

namespace fs = std::filesystem;
using testing::MakeFile;
using testing::ReadAll;
using testing::WriteAll;

// Stands in for what a test cannot make as an ordinary user: files of
// another account ("theirs" in their name) and a folder on another file
// system ("elsewhere" and all below it), as the platform would describe them.
class ForeignEnv : public EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  bool Stat(const std::string& path, FileInfo* info, bool follow) override {
    if (!EnvWrapper::Stat(path, info, follow)) return false;
    Disguise(path, info);
    return true;
  }
  bool StatIn(Folder& folder, const std::string& name, FileInfo* info) override {
    if (!EnvWrapper::StatIn(folder, name, info)) return false;
    Disguise(JoinPath(folder.path(), name), info);
    return true;
  }
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) override {
    ++opens[path];
    return EnvWrapper::OpenForReading(path);
  }

  std::map<std::string, int> opens;

 private:
  static void Disguise(const std::string& path, FileInfo* info) {
    if (BaseName(path).find("theirs") != std::string::npos) info->foreignOwner = true;
    if (path.find("elsewhere") != std::string::npos) info->id.volume ^= 0x5a5a;
  }
};

class GatherTest : public testing::StoreTest {
 protected:
  GatherTest() : env_(ctx_.env) {
    ctx_.env = &env_;
    PrepareStoreDir(ctx_);
    EnsureIndex(ctx_);
  }
  // A test's name as an add makes it, and as a folder's listing spells it.
  std::string Name(const std::string& rel) { return ctx_.env->AbsoluteName(dir_ / rel); }
  std::string Found(const std::string& rel) {
    std::string name = Name(rel);
    if (kNativePathStyle == PathStyle::kWindows) std::replace(name.begin(), name.end(), '/', '\\');
    return name;
  }
  std::string Make(const std::string& rel, size_t size) {
    fs::create_directories(fs::path(dir_ / rel).parent_path());
    return MakeFile(dir_ / rel, std::string(size, 'x'));
  }
  static bool CanLink(const std::string& dir) {
    std::error_code ec;
    fs::create_symlink(dir + "/nowhere", dir + "/probe-link", ec);
    if (ec) return false;
    fs::remove(dir + "/probe-link");
    return true;
  }

  ForeignEnv env_;
};

enum class Goes { kToAdd, kInVault, kRefused, kLeftOut };
// What a row needs of the platform; rows it cannot make are left out.
enum class Needs { kNothing, kSymlinks, kPosixNames, kHiddenList };

struct Row {
  const char* name;  // below the test's folder; "" for the one not-local name
  Goes goes;
  const char* reason = "";
  Needs needs = Needs::kNothing;
  // The add of the file itself refuses it in these words.
  bool sameAsAdd = false;
  // Spelt as given or as the index has it, not as the folder's listing
  // spells it (Windows: "/" as given, "\" as listed).
  bool asGiven = false;
};

constexpr char kLink[] = "A symbolic link cannot be put into the Vault: add the file it points to.";
constexpr char kHardLink[] =
    "A file with more than one name (hard link) cannot be put into the Vault.";
constexpr char kCrOrCtrlZ[] = "A file name holding CR or Ctrl-Z cannot stand in the Vault's index.";
constexpr char kOwnFiles[] = "The Vault's own files cannot be put into the Vault.";

// Given: a/one.txt, the whole folder (the store folder within it), a/one.txt
// again, b (met below already), a missing name and the index; and one drop
// that is not a local file. Each list in the order of the rows.
const Row kTree[] = {
    {.name = "a/one.txt", .goes = Goes::kToAdd, .asGiven = true},
    {.name = "a/nested/deep/x.txt", .goes = Goes::kToAdd},
    {.name = "a/nested/y.txt", .goes = Goes::kToAdd},
    {.name = "a/two.txt", .goes = Goes::kToAdd},
    {.name = "b/listed-plain.txt", .goes = Goes::kToAdd, .asGiven = true},
    {.name = "b/plain.txt", .goes = Goes::kToAdd},
    {.name = "c/z.txt", .goes = Goes::kToAdd},
    // Locked on its own, unlike the lists the vault keeps.
    {.name = "a/.hidden", .goes = Goes::kInVault, .needs = Needs::kHiddenList, .asGiven = true},
    {.name = "b/locked.txt", .goes = Goes::kInVault, .asGiven = true},
    // Recorded locked, its mark lost in a copy.
    {.name = "c/copied.txt", .goes = Goes::kInVault, .asGiven = true},
    {.name = "b/dir-link", .goes = Goes::kRefused, .reason = kLink, .needs = Needs::kSymlinks},
    {.name = "b/file-link",
     .goes = Goes::kRefused,
     .reason = kLink,
     .needs = Needs::kSymlinks,
     .sameAsAdd = true},
    {.name = "b/hard1", .goes = Goes::kRefused, .reason = kHardLink, .sameAsAdd = true},
    {.name = "b/hard2", .goes = Goes::kRefused, .reason = kHardLink, .sameAsAdd = true},
    {.name = "c/cr\rname",
     .goes = Goes::kRefused,
     .reason = kCrOrCtrlZ,
     .needs = Needs::kPosixNames,
     .sameAsAdd = true},
    {.name = "c/ctrlz\x1aname",
     .goes = Goes::kRefused,
     .reason = kCrOrCtrlZ,
     .needs = Needs::kPosixNames,
     .sameAsAdd = true},
    {.name = "c/read-only.txt",
     .goes = Goes::kRefused,
     .reason = "File access denied.",
     .sameAsAdd = true},
    {.name = "c/theirs.txt",
     .goes = Goes::kRefused,
     .reason = "This file belongs to another user or to a group you are not in: the Vault cannot "
               "keep its owner."},
    {.name = "c/vault-link",
     .goes = Goes::kRefused,
     .reason = kOwnFiles,
     .needs = Needs::kSymlinks,
     .sameAsAdd = true},
    {.name = "d/elsewhere",
     .goes = Goes::kRefused,
     .reason = "This folder is on another file system: its files are left out."},
    {.name = "missing.txt",
     .goes = Goes::kRefused,
     .reason = "File Does Not Exist!",
     .sameAsAdd = true,
     .asGiven = true},
    {.name = "store/vault.dat",
     .goes = Goes::kRefused,
     .reason = kOwnFiles,
     .sameAsAdd = true,
     .asGiven = true},
    {.name = "", .goes = Goes::kRefused, .reason = "Not a local file."},
    {.name = "b/.hidden", .goes = Goes::kLeftOut, .needs = Needs::kHiddenList},
    {.name = "c/.hidden", .goes = Goes::kLeftOut, .needs = Needs::kHiddenList},
    {.name = "a/.tresoria-left.tmp", .goes = Goes::kLeftOut},
    {.name = "d/elsewhere/far.txt", .goes = Goes::kLeftOut},
    {.name = "store/record.dat", .goes = Goes::kLeftOut},
};

constexpr char kDropped[] = "https://example.com/report.pdf";

TEST_F(GatherTest, TreeComesToEachFileOnceWithItsReason) {
  const bool links = CanLink(dir_.path());
  const bool posixNames = kNativePathStyle == PathStyle::kPosix;
  const bool hiddenList = !ctx_.env->HiddenListName().empty();
  const auto made = [&](const Row& row) {
    return row.needs == Needs::kNothing || (row.needs == Needs::kSymlinks && links) ||
           (row.needs == Needs::kPosixNames && posixNames) ||
           (row.needs == Needs::kHiddenList && hiddenList);
  };

  size_t size = 1;
  for (const char* rel :
       {"a/one.txt", "a/nested/deep/x.txt", "a/nested/y.txt", "a/two.txt", "b/listed-plain.txt",
        "b/plain.txt", "c/z.txt", "b/locked.txt", "c/copied.txt", "b/hard1", "c/read-only.txt",
        "c/theirs.txt", "a/.tresoria-left.tmp", "d/elsewhere/far.txt"}) {
    Make(rel, size++);
  }
  fs::create_hard_link(dir_ / "b/hard1", dir_ / "b/hard2");
  fs::permissions(dir_ / "c/read-only.txt", fs::perms(0444));
  if (posixNames) {
    Make("c/cr\rname", size++);
    Make("c/ctrlz\x1aname", size++);
  }
  if (links) {
    fs::create_directory_symlink(dir_ / "c", dir_ / "b/dir-link");
    fs::create_symlink(dir_ / "a/one.txt", dir_ / "b/file-link");
    fs::create_symlink(dir_ / "store/vault.dat", dir_ / "c/vault-link");
  }
  if (hiddenList) {
    Make("a/" + ctx_.env->HiddenListName(), size++);
    ASSERT_EQ(AddToVault(ctx_, Name("a/" + ctx_.env->HiddenListName())), AddResult::Added);
  }
  AppendToIndex(ctx_, Name("b/listed-plain.txt"));
  ASSERT_EQ(AddToVault(ctx_, Name("b/locked.txt")), AddResult::Added);
  ASSERT_EQ(AddToVault(ctx_, Name("c/copied.txt")), AddResult::Added);
  // A copy in its place: the same bytes, no mark, another file.
  const std::string copied = dir_ / "c/copied.txt";
  const std::string bytes = ReadAll(copied);
  fs::permissions(copied, fs::perms::owner_write, fs::perm_options::add);
  fs::remove(copied);
  WriteAll(copied, bytes);
  // The locks wrote the folders' hidden lists.
  if (hiddenList) {
    ASSERT_TRUE(fs::exists(dir_ / ("b/" + ctx_.env->HiddenListName())));
    ASSERT_TRUE(fs::exists(dir_ / ("c/" + ctx_.env->HiddenListName())));
  }

  const Gathered got = GatherNames(ctx_,
                                   {Name("a/one.txt"), dir_.path(), Name("a/one.txt"), Name("b"),
                                    Name("missing.txt"), Name("store/vault.dat")},
                                   {kDropped});

  std::vector<std::string> toAdd, inVault, leftOut;
  std::vector<std::pair<std::string, std::string>> refused;
  uint64_t toAddBytes = 0, inVaultBytes = 0;
  for (const Row& row : kTree) {
    if (!made(row)) continue;
    const std::string name = !*row.name ? kDropped : row.asGiven ? Name(row.name) : Found(row.name);
    switch (row.goes) {
      case Goes::kToAdd:
        toAdd.push_back(name);
        toAddBytes += fs::file_size(name);
        break;
      case Goes::kInVault:
        inVault.push_back(name);
        inVaultBytes += fs::file_size(name);
        break;
      case Goes::kRefused:
        refused.emplace_back(name, row.reason);
        break;
      case Goes::kLeftOut:
        leftOut.push_back(name);
        break;
    }
  }
  std::vector<std::string> gotAdd, gotInVault;
  std::vector<std::pair<std::string, std::string>> gotRefused;
  for (const BatchFile& f : got.toAdd) gotAdd.push_back(f.name);
  for (const BatchFile& f : got.inVault) gotInVault.push_back(f.name);
  for (const BatchFailure& f : got.refused) gotRefused.emplace_back(f.name, f.reason);
  EXPECT_EQ(gotAdd, toAdd);
  EXPECT_EQ(gotInVault, inVault);
  EXPECT_EQ(gotRefused, refused);
  EXPECT_EQ(got.toAddBytes, toAddBytes);
  EXPECT_EQ(got.inVaultBytes, inVaultBytes);
  for (const BatchFile& f : got.toAdd) EXPECT_EQ(f.size, fs::file_size(f.name)) << f.name;
  for (const std::string& name : leftOut) {
    for (const auto* list : {&gotAdd, &gotInVault}) {
      EXPECT_EQ(std::count(list->begin(), list->end(), name), 0) << name;
    }
  }

  // The refusals are the add's own words, and nothing was changed.
  ctx_.env = env_.target();
  for (const Row& row : kTree) {
    if (!made(row) || !row.sameAsAdd) continue;
    std::string said = "File Does Not Exist!";
    try {
      if (AddToVault(ctx_, Name(row.name)) == AddResult::Added) said = "added";
    } catch (const StoreFailure& e) {
      said = ReasonText(e.what());
    }
    EXPECT_EQ(said, row.reason) << row.name;
  }
}

// The index and the record are read once for all the names; without the
// record, the marks tell the locked files, even one made writable again.
TEST_F(GatherTest, ReadsTheIndexOnceForAllItsNames) {
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) {
    names.push_back(Make("many/f" + std::to_string(i), 10));
    if (i % 2 == 0) {
      ASSERT_EQ(AddToVault(ctx_, names.back()), AddResult::Added);
    }
  }
  for (bool record : {true, false}) {
    SCOPED_TRACE(record ? "with the record" : "without the record");
    if (!record) {
      fs::remove(ctx_.paths.record);
      fs::permissions(names[0], fs::perms::owner_write, fs::perm_options::add);
    }
    env_.opens.clear();
    const Gathered got = GatherNames(ctx_, {Name("many"), names[0], names[1]});
    EXPECT_EQ(env_.opens[ctx_.paths.vaultIndex], 1);
    EXPECT_LE(env_.opens[ctx_.paths.record], 1);
    ASSERT_EQ(got.inVault.size(), 6u);
    EXPECT_EQ(got.inVault[1].name, Name("many/f10"));
    EXPECT_EQ(got.toAdd.size(), 6u);
    EXPECT_EQ(got.inVaultBytes, 60u);
    EXPECT_EQ(got.toAddBytes, 60u);
  }
}

TEST_F(GatherTest, MissingIndexListsNothing) {
  const std::string file = Make("f.txt", 5);
  fs::remove(ctx_.paths.vaultIndex);
  const Gathered got = GatherNames(ctx_, {file});
  ASSERT_EQ(got.toAdd.size(), 1u);
  EXPECT_EQ(got.toAdd[0].name, Name("f.txt"));
  EXPECT_TRUE(got.refused.empty());
}

#ifndef _WIN32
// A real mount point: the folder given is walked, a file system mounted
// below it is named once and not entered, and given itself it is walked.
TEST_F(GatherTest, NeverCrossesIntoAnotherFileSystem) {
  ctx_.env = env_.target();
  Make("t/sub/here.txt", 3);
  testing::ScratchMount mount(dir_ / "t/sub/mnt", "tmpfs", "size=1m");
  if (!mount.mounted()) {
    GTEST_SKIP() << mount.why();
  }
  MakeFile(dir_ / "t/sub/mnt/there.txt", "there");

  const Gathered across = GatherNames(ctx_, {Name("t"), Name("t/sub")});
  ASSERT_EQ(across.toAdd.size(), 1u);
  EXPECT_EQ(across.toAdd[0].name, Name("t/sub/here.txt"));
  ASSERT_EQ(across.refused.size(), 1u);
  EXPECT_EQ(across.refused[0].name, Name("t/sub/mnt"));
  EXPECT_EQ(across.refused[0].reason,
            "This folder is on another file system: its files are left out.");

  const Gathered inside = GatherNames(ctx_, {Name("t/sub/mnt")});
  ASSERT_EQ(inside.toAdd.size(), 1u);
  EXPECT_EQ(inside.toAdd[0].name, Name("t/sub/mnt/there.txt"));
  EXPECT_TRUE(inside.refused.empty());
}
#endif

}  // namespace
}  // namespace tresoria
