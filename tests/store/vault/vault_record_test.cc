// The vault's record of each locked file: what it answers where the file's
// mark is lost or lies, what keeps a line of a file that is away, and how an
// older store gets its record.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <sys/xattr.h>
#endif

#include "store/base/io_error.h"
#include "store/base/paths.h"
#include "store/files/scramble.h"
#include "store/index/vault_index.h"
#include "store/index/vault_record.h"
#include "store/platform/env_wrapper.h"
#include "store/vault/access_code.h"
#include "store/vault/locking.h"
#include "store/vault/recorded_lock.h"
#include "store/vault/sealing.h"
#include "support/file_state.h"
#include "support/sealed_store.h"
#include "support/store_fixture.h"
#include "support/store_probe.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace tresoria {
namespace {

namespace fs = std::filesystem;
using testing::MakeFile;
using testing::ReadAll;
using testing::Shifted;
using testing::WriteAll;

void MakeWritable(const std::string& path) {
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
}

// `bytes` written in place of `path`'s, as an editor's ":w!" does: into the
// same file, or into a new one renamed over it.
struct Write {
  const char* label;
  void (*apply)(const std::string& path, const std::string& bytes);
};

const Write kWrites[] = {
    {"InPlace",
     [](const std::string& path, const std::string& bytes) {
       MakeWritable(path);
       {
         std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
         out << bytes;
       }
       fs::resize_file(path, bytes.size());
     }},
    {"ReplacedByRename",
     [](const std::string& path, const std::string& bytes) {
       WriteAll(path + ".new", bytes);
       MakeWritable(path);  // Windows renames over no read-only file
       fs::rename(path + ".new", path);
     }},
};

class RecordTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    PrepareStoreDir(ctx_);
    EnsureIndex(ctx_);
  }

  VaultRecord Record() const { return VaultRecord::Read(ctx_.env, ctx_.paths.record); }

  // The file as the platform describes it now.
  FileInfo Now(const std::string& path) const {
    FileInfo info;
    EXPECT_TRUE(ctx_.env->Stat(path, &info, /*follow=*/false));
    return info;
  }

  // Remove must refuse with `message`, leaving the file's bytes and its line.
  void ExpectRefusedUntouched(const std::string& path, const std::string& message) {
    const std::string bytes = ReadAll(path);
    const VaultRecord record = Record();
    try {
      RemoveFromVault(ctx_, path);
      ADD_FAILURE() << "taken out";
    } catch (const Refusal& e) {
      EXPECT_EQ(e.what(), message);
    }
    EXPECT_EQ(ReadAll(path), bytes);
    EXPECT_EQ(testing::IndexLines(ctx_), std::vector<std::string>{path});
    EXPECT_EQ(Record(), record);
    EXPECT_TRUE(testing::WorkFilesIn(dir_.path()).empty());
  }
};

TEST_F(RecordTest, AnAddRecordsTheLockedFileAndARemovalDropsIt) {
  const std::string path = MakeFile(dir_ / "a.txt", "some words");
  ASSERT_EQ(AddToVault(ctx_, path), AddResult::Added);
  const VaultRecord record = Record();
  const RecordEntry* entry = record.Find(path);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->state, RecordEntry::State::kShifted);
  EXPECT_TRUE(entry->Describes(Now(path)));
  EXPECT_FALSE(entry->seal);

  ASSERT_EQ(RemoveFromVault(ctx_, path), RemoveResult::Removed);
  EXPECT_EQ(ReadAll(path), "some words");
  EXPECT_TRUE(Record().Entries().empty());
}

class WrittenAfterLockTest : public RecordTest, public ::testing::WithParamInterface<Write> {};

TEST_P(WrittenAfterLockTest, IsRefusedUntouched) {
  const std::string path = MakeFile(dir_ / "notes.txt", "the notes as locked");
  ASSERT_EQ(AddToVault(ctx_, path), AddResult::Added);
  GetParam().apply(path, "plain text an editor wrote after its warning");
  ExpectRefusedUntouched(path, kChangedSinceLocked);
  EXPECT_EQ(ReadAll(path), "plain text an editor wrote after its warning");
}

INSTANTIATE_TEST_SUITE_P(Ways, WrittenAfterLockTest, ::testing::ValuesIn(kWrites),
                         [](const auto& info) { return std::string(info.param.label); });

// A mark stripped from a shifted file that the record still describes: the
// record's answer is that its bytes are shifted.
TEST_F(RecordTest, AShiftedFileWhoseMarkWasStrippedComesOutByTheRecord) {
#ifdef _WIN32
  GTEST_SKIP() << "no stand-in mark can be stripped from outside under Wine";
#else
  const std::string path = MakeFile(dir_ / "s.txt", "shifted words");
  ASSERT_EQ(AddToVault(ctx_, path), AddResult::Added);
  MakeWritable(path);
  ASSERT_EQ(std::system(("setfattr -x user.tresoria.locked '" + path + "'").c_str()), 0);
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::remove);
  ASSERT_FALSE(testing::TraitsOf(path).marked);
  ASSERT_EQ(RemoveFromVault(ctx_, path), RemoveResult::Removed);
  EXPECT_EQ(ReadAll(path), "shifted words");
#endif
}

// The platform of the tests, with one folder standing on another file
// system than it does: the empty mount point of a stick unmounted.
class MountPointEnv : public EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  bool Stat(const std::string& path, FileInfo* info, bool follow) override {
    const bool there = EnvWrapper::Stat(path, info, follow);
    if (there && path == unmounted) info->id.volume += 1;
    return there;
  }
  std::string unmounted;
};

TEST_F(RecordTest, AFileOnAStickUnmountedKeepsItsLineAndComesOutMountedAgain) {
  fs::create_directories(dir_ / "stick");
  const std::string folder = dir_ / "stick";
  const std::string path = MakeFile(folder + "/f.txt", "on the stick");
  ASSERT_EQ(AddToVault(ctx_, path), AddResult::Added);

  MountPointEnv env(ctx_.env);
  StoreContext ctx = ctx_;
  ctx.env = &env;
  // Unmounted: the folder stays, empty, on the file system above.
  MakeWritable(path);
  fs::rename(path, dir_ / "kept");
  env.unmounted = DirName(ctx_.env->AbsoluteName(path));
  bool dropped = true;
  EXPECT_EQ(RemoveFromVault(ctx, path, {}, &dropped), RemoveResult::NotFound);
  EXPECT_FALSE(dropped);
  EXPECT_EQ(testing::IndexLines(ctx_), std::vector<std::string>{path});
  EXPECT_NE(Record().Find(path), nullptr);

  // Mounted again.
  env.unmounted.clear();
  fs::rename(dir_ / "kept", path);
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::remove);
  EXPECT_EQ(RemoveFromVault(ctx, path, {}, &dropped), RemoveResult::Removed);
  EXPECT_EQ(ReadAll(path), "on the stick");
  EXPECT_TRUE(testing::IndexLines(ctx_).empty());

  // Gone for good from a folder on its own file system: the line goes.
  MakeFile(path, "again");
  ASSERT_EQ(AddToVault(ctx_, path), AddResult::Added);
  MakeWritable(path);
  fs::remove(path);
  EXPECT_EQ(RemoveFromVault(ctx, path, {}, &dropped), RemoveResult::NotFound);
  EXPECT_TRUE(dropped);
  EXPECT_TRUE(testing::IndexLines(ctx_).empty());
  EXPECT_TRUE(Record().Entries().empty());
}

TEST_F(RecordTest, AnOlderStoreGetsItsRecordAtTheFirstStart) {
  const std::string locked = MakeFile(dir_ / "locked.txt", "locked");
  const std::string plain = MakeFile(dir_ / "plain.txt", "plain");
  const std::string gone = dir_ / "gone.txt";
  ASSERT_EQ(AddToVault(ctx_, locked), AddResult::Added);
  const RecordEntry made = *Record().Find(locked);
  // An older store: its index, and no record.
  fs::remove(ctx_.paths.record);
  AppendToIndex(ctx_, plain);
  AppendToIndex(ctx_, gone);
  BringRecordInStep(ctx_);
  const VaultRecord record = Record();
  EXPECT_EQ(record.Entries().size(), 2u);
  ASSERT_NE(record.Find(locked), nullptr);
  EXPECT_EQ(*record.Find(locked), made);
  ASSERT_NE(record.Find(plain), nullptr);
  EXPECT_EQ(record.Find(plain)->state, RecordEntry::State::kPlain);
  EXPECT_EQ(record.Find(gone), nullptr) << "nothing known of a file not there";

#ifndef _WIN32
  // A file the older program locked bears no mark, only the hidden and
  // read-only attributes: recorded as it stands, it still comes out whole.
  const std::string older = MakeFile(dir_ / "older.txt", Shifted("older words", ScrambleConstant));
  ASSERT_EQ(::setxattr(older.c_str(), "user.DOSATTRIB", "0x3", 3, 0), 0);
  fs::permissions(older, fs::perms(0444));
  AppendToIndex(ctx_, older);
  BringRecordInStep(ctx_);
  ASSERT_NE(Record().Find(older), nullptr);
  ASSERT_EQ(RemoveFromVault(ctx_, older), RemoveResult::Removed);
  EXPECT_EQ(ReadAll(older), "older words");
#endif

  // Entries of names no longer listed go; a spoilt record is made anew.
  RemoveFromIndex(ctx_, plain);
  BringRecordInStep(ctx_);
  EXPECT_EQ(Record().Entries().size(), 1u);
  WriteAll(ctx_.paths.record, "tresoria record 1\r\nshifted 1 2 x\r\n");
  EXPECT_TRUE(Record().Entries().empty());
  BringRecordInStep(ctx_);
  ASSERT_NE(Record().Find(locked), nullptr);
  EXPECT_EQ(*Record().Find(locked), made);
}

TEST(RecordTextTest, ReadsBackWhatItWroteAndNothingCutShort) {
  VaultRecord record;
  RecordEntry sealed;
  sealed.state = RecordEntry::State::kSealed;
  sealed.id = {0xfedcba9876543210u, 42};
  sealed.size = uint64_t{1} << 40;
  sealed.modifiedNs = -5;
  sealed.seal = RecordedSeal{"1.ab.cd.ef", "2 mode=100644 mtime=1 x"};
  RecordEntry shifted;
  shifted.state = RecordEntry::State::kShifted;
  record.Put("/a name with spaces/and\nan LF", sealed);
  record.Put("/b", shifted);
  const std::string text = record.Text();
  ASSERT_EQ(VaultRecord::FromText(text), record);
  EXPECT_FALSE(VaultRecord::FromText(text.substr(0, text.size() - 1)));
  EXPECT_FALSE(VaultRecord::FromText(""));
  EXPECT_FALSE(VaultRecord::FromText("tresoria record 2\r\n"));
}

constexpr char kCode[] = "12345678";

// A store with a code set, entered, and sealing on.
class SealedRecordTest : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    testing::EnterAndSeal(ctx_, session_, kCode);
  }

  std::string Add(const std::string& name, const std::string& bytes) {
    const std::string path = MakeFile(dir_ / name, bytes);
    EXPECT_EQ(AddToVault(ctx_, path), AddResult::Added);
    return path;
  }

  SealSession session_;
};

// Copied without its mark (cp, rsync without -X, a FAT stick) over itself:
// a new file holding the sealed bytes and nothing else.
void CopyWithoutAttributes(const std::string& path, const std::string& bytes) {
  MakeWritable(path);
  fs::remove(path);
  WriteAll(path, bytes);
}

TEST_F(SealedRecordTest, ACopyWithoutTheMarkComesOutExactlyWhenTheRecordsSealOpensIt) {
  const std::string plain = testing::Pattern(5000);
  const std::string path = Add("copied.bin", plain);
  ASSERT_EQ(Record().Find(path)->state, RecordEntry::State::kSealed);
  const std::string sealed = ReadAll(path);
  CopyWithoutAttributes(path, sealed);
  ASSERT_FALSE(testing::TraitsOf(path).marked);
  ASSERT_EQ(RemoveFromVault(ctx_, path), RemoveResult::Removed);
  EXPECT_EQ(ReadAll(path), plain);
  EXPECT_TRUE(Record().Entries().empty());
}

TEST_F(SealedRecordTest, ACopyWithAByteFlippedIsRefusedUntouched) {
  const std::string path = Add("flipped.bin", testing::Pattern(5000));
  std::string sealed = ReadAll(path);
  sealed[sealed.size() / 3] ^= 0x20;
  CopyWithoutAttributes(path, sealed);
  ExpectRefusedUntouched(
      path,
      "This sealed file has been changed, or was sealed with another key: it stays sealed, "
      "as it is");
}

// A copy that kept the hidden and read-only attributes but not the mark
// looks like a file of the older program: the record says it is sealed, so
// it is opened, never shifted.
TEST_F(SealedRecordTest, ACopyKeepingTheDosAttributesIsOpenedNotShifted) {
#ifdef _WIN32
  GTEST_SKIP() << "the DOS attributes are set through Wine's own attrib elsewhere";
#else
  const std::string plain = testing::Pattern(3000);
  const std::string path = Add("dos.bin", plain);
  const std::string sealed = ReadAll(path);
  CopyWithoutAttributes(path, sealed);
  ASSERT_EQ(::setxattr(path.c_str(), "user.DOSATTRIB", "0x3", 3, 0), 0);
  fs::permissions(path, fs::perms(0444));
  ASSERT_EQ(RemoveFromVault(ctx_, path), RemoveResult::Removed);
  EXPECT_EQ(ReadAll(path), plain);
#endif
}

TEST_F(SealedRecordTest, AnotherSealedFileOrAnOlderSealInItsPlaceIsRefused) {
  const std::string path = Add("mine.bin", testing::Pattern(2000));
  const std::string other = Add("other.bin", testing::Pattern(2000));
  // Substitution: the other sealed file, bytes and mark, renamed into its
  // place.
  MakeWritable(path);
  fs::rename(path, dir_ / "mine.kept");
  MakeWritable(other);
  fs::rename(other, path);
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::remove);
  ASSERT_TRUE(testing::TraitsOf(path).marked);
  const std::vector<std::string> lines = testing::IndexLines(ctx_);
  try {
    RemoveFromVault(ctx_, path);
    ADD_FAILURE() << "another file's seal opened this one";
  } catch (const Refusal& e) {
    EXPECT_EQ(e.what(), std::string(kNotTheSealedOne));
  }
  EXPECT_EQ(testing::IndexLines(ctx_), lines);
  MakeWritable(path);
  fs::remove(path);

  // Rollback: an older sealed copy of this file (its own bytes and mark, a
  // name of its inode kept) put back after the file was locked again.
  fs::rename(dir_ / "mine.kept", path);
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::remove);
  fs::create_hard_link(path, dir_ / "mine.older");
  ASSERT_EQ(RemoveFromVault(ctx_, path), RemoveResult::Removed);
  ASSERT_EQ(AddToVault(ctx_, path), AddResult::Added);
  MakeWritable(path);
  fs::remove(path);
  fs::rename(dir_ / "mine.older", path);
  ASSERT_TRUE(testing::TraitsOf(path).marked);
  try {
    RemoveFromVault(ctx_, path);
    ADD_FAILURE() << "an older seal opened the file";
  } catch (const Refusal& e) {
    EXPECT_EQ(e.what(), std::string(kNotTheSealedOne));
  }
}

}  // namespace
}  // namespace tresoria
