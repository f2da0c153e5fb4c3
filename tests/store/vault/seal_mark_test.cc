// A sealed file's mark on POSIX: under a name releases from before sealing
// do not read, its restore record under the tag, and seals made before
// (version 1, under the first name) opening as they always did.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>

#include "store/base/io_error.h"
#include "store/files/scramble.h"
#include "store/index/vault_index.h"
#include "store/seal/seal_stream.h"
#include "store/vault/access_code.h"
#include "store/vault/locking.h"
#include "store/vault/sealing.h"
#include "store/vault/sealing_file.h"
#include "support/file_state.h"
#include "support/sealed_store.h"
#include "support/store_fixture.h"
#include "support/store_probe.h"

namespace tresoria {
namespace {

namespace fs = std::filesystem;
using testing::kSealedMark;
using testing::kShiftedMark;
using testing::MakeFile;
using testing::ReadAll;
using testing::Xattr;

constexpr char kCode[] = "12345678";

// The reader of a release from before sealing: a file bearing its mark is
// a shifted one, its record the mark's value.
bool OlderReleaseTakesItForShifted(const std::string& path) {
  return Xattr(path, kShiftedMark).has_value();
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

void SetXattr(const std::string& path, const char* name, const std::string& value) {
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  ASSERT_EQ(::setxattr(path.c_str(), name, value.data(), value.size(), 0), 0);
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::remove);
}

class SealMarkTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    PrepareStoreDir(ctx_);
    EnsureIndex(ctx_);
    ASSERT_FALSE(testing::EnterAndSeal(ctx_, session_, kCode).empty());
  }

  std::string Plain(const std::string& name, mode_t mode = 0640) {
    const std::string path = MakeFile(dir_ / name, testing::Pattern(4000));
    fs::permissions(path, static_cast<fs::perms>(mode));
    return path;
  }

  SealSession session_;
};

TEST_F(SealMarkTest, ASealedFileBearsNothingAnOlderReleaseReads) {
  const std::string added = Plain("added.bin");
  ASSERT_EQ(AddToVault(ctx_, added), AddResult::Added);
  // One shifted first, then sealed where it stands by the pass.
  StopSealing(ctx_);
  const std::string passed = Plain("passed.bin");
  ASSERT_EQ(AddToVault(ctx_, passed), AddResult::Added);
  ASSERT_TRUE(OlderReleaseTakesItForShifted(passed)) << "the reader finds a shifted file";
  ASSERT_TRUE(TurnSealingOn(ctx_, session_).has_value());
  ASSERT_EQ(SealLockedFile(ctx_, passed), SealResult::Sealed);
  for (const std::string& path : {added, passed}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(OlderReleaseTakesItForShifted(path));
    const std::optional<std::string> mark = Xattr(path, kSealedMark);
    ASSERT_TRUE(mark.has_value());
    EXPECT_NE(mark->find(" seal=2."), std::string::npos) << *mark;
    EXPECT_EQ(testing::TraitsOf(path), testing::Locked());
  }
  EXPECT_EQ(RemoveFromVault(ctx_, passed), RemoveResult::Removed);
  EXPECT_EQ(ReadAll(passed), testing::Pattern(4000));
  EXPECT_EQ(ModeOf(passed), 0640u);
}

// What the mark says taking out gives back is under the tag: an edit of it
// is refused whole, nothing applied.
TEST_F(SealMarkTest, AnEditedRestoreRecordIsRefusedAndLeftAlone) {
  struct Edit {
    const char* label;
    const char* from;
    const char* to;
  };
  const Edit kEdits[] = {
      {"set-user-ID mode", " mode=0750 ", " mode=04755 "},
      {"mode widened", " mode=0750 ", " mode=0777 "},
      {"time moved", " mtime=", " mtime=1"},
  };
  for (const Edit& edit : kEdits) {
    SCOPED_TRACE(edit.label);
    const std::string path = Plain(std::string("edit-") + edit.label, 0750);
    ASSERT_EQ(AddToVault(ctx_, path), AddResult::Added);
    const std::string bytes = ReadAll(path);
    const mode_t locked = ModeOf(path);
    std::string mark = *Xattr(path, kSealedMark);
    const size_t at = mark.find(edit.from);
    ASSERT_NE(at, std::string::npos) << mark;
    mark.replace(at, std::string(edit.from).size(), edit.to);
    SetXattr(path, kSealedMark, mark);
    EXPECT_THROW(RemoveFromVault(ctx_, path), Refusal);
    EXPECT_EQ(ReadAll(path), bytes);
    EXPECT_EQ(Xattr(path, kSealedMark), mark);
    EXPECT_EQ(ModeOf(path), locked);
    EXPECT_EQ(testing::IndexLines(ctx_).size(), 1u);
    RemoveFromIndex(ctx_, path);
  }
}

// A seal made before keys were named: version 1 under the first name, its
// tag over the version and the wrap alone.
TEST_F(SealMarkTest, AVersionOneSealOpensExactly) {
  const std::string plain = testing::Pattern(9000);
  const std::string path = Plain("first.bin", 0604);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  SealNote note;
  note.version = kSealVersionFirst;
  note.nonce.fill(7);
  note.recoveryWrap = ReadSealingFile(ctx_).recoveryWrap;
  std::string bytes = plain;
  SealStream stream(SealStream::Direction::kSeal, session_.Key(), note);
  stream.Update(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
  note.tag = stream.Finish();
  testing::WriteAll(path, bytes);
  const std::string record =
      "2 mode=0604 uid=" + std::to_string(st.st_uid) + " gid=" + std::to_string(st.st_gid) +
      " atime=1000.000000000 mtime=2000.000000000 seal=" + FormatSealField(note);
  ASSERT_EQ(::setxattr(path.c_str(), kShiftedMark, record.data(), record.size(), 0), 0);
  ASSERT_EQ(::setxattr(path.c_str(), "user.DOSATTRIB", "0x3", 3, 0), 0);
  fs::permissions(path, fs::perms::owner_read | fs::perms::others_read);
  AppendToIndex(ctx_, path);

  ASSERT_EQ(RemoveFromVault(ctx_, path), RemoveResult::Removed);
  EXPECT_EQ(ReadAll(path), plain);
  EXPECT_EQ(ModeOf(path), 0604u);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 2000);
  EXPECT_EQ(testing::TraitsOf(path), testing::Plain());
}

// Either name is a mark: a listed, hidden and read-only file bearing the
// sealed one is never taken for a file the older program locked.
TEST_F(SealMarkTest, TheSealedNameIsNeverTakenForTheOlderProgramsLock) {
  const std::string path = Plain("odd.bin", 0444);
  ASSERT_EQ(::setxattr(path.c_str(), kSealedMark, "garbled", 7, 0), 0);
  ASSERT_EQ(::setxattr(path.c_str(), "user.DOSATTRIB", "0x3", 3, 0), 0);
  AppendToIndex(ctx_, path);
  EXPECT_THROW(RemoveFromVault(ctx_, path), Refusal);
  EXPECT_EQ(ReadAll(path), testing::Pattern(4000));
  EXPECT_EQ(Xattr(path, kSealedMark), "garbled");
}

}  // namespace
}  // namespace tresoria
