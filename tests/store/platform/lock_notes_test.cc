// The notes go into a locked file's mark and come back out of it as they
// went in, through the platform the store runs on: the seal's token byte for
// byte, whatever it says, since reading it is the vault's job.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "store/base/io_error.h"
#include "store/platform/env.h"
#include "support/file_state.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace tresoria {
namespace {

using testing::TempDir;

struct NotesCase {
  const char* label;
  bool hiddenLineTheirs;
  std::optional<std::string> sealToken;
};

void PrintTo(const NotesCase& c, std::ostream* os) { *os << c.label; }

class LockNotesTest : public ::testing::TestWithParam<NotesCase> {
 protected:
  // `path` replaced by a working file given its state by `set`, as the
  // store replaces a file it locks. False where the platform here cannot
  // hold the mark.
  template <typename SetState>
  bool Replace(const std::string& path, SetState set) {
    auto original = env_->OpenForReading(path);
    std::string work;
    auto out =
        env_->CreateUnique(dir_.path(), ".tresoria-", ".tmp", NewFileAccess::kDefault, &work);
    out->Append("new bytes", 9);
    try {
      set(*original, *out);
    } catch (const IoError& e) {
      if (!e.IsNotSupported()) throw;
      out.reset();
      env_->RemoveFile(work);
      return false;
    }
    out->Close();
    original->Close();
    env_->RenameFile(work, path);
    return true;
  }
  LockNotes NotesAt(const std::string& path) { return env_->NotesOf(*env_->OpenForReading(path)); }

  Env* env_ = testing::TestEnv();
  TempDir dir_;
};

TEST_P(LockNotesTest, ComeBackAsTheyWentIn) {
  const NotesCase& c = GetParam();
  // A hidden list only stands where hidden is no real attribute.
  const bool keepsHiddenLine = !env_->HiddenListName().empty();
  const std::string path = testing::MakeFile(dir_ / "file.bin", "old bytes");
  LockNotes notes;
  notes.hiddenLineTheirs = c.hiddenLineTheirs;
  notes.sealToken = c.sealToken;
  if (!Replace(path,
               [&](ReadableFile& in, WritableFile& out) { env_->SetLocked(in, out, notes); })) {
    GTEST_SKIP() << "this file system cannot hold the vault's mark";
  }
  LockNotes back = NotesAt(path);
  EXPECT_EQ(back.sealToken, c.sealToken);
  EXPECT_EQ(back.hiddenLineTheirs, c.hiddenLineTheirs && keepsHiddenLine);
  EXPECT_FALSE(back.sealUnreadable);
#ifndef _WIN32
  // A sealed file's mark stands only under the name older releases do not
  // read.
  const char* name = c.sealToken ? testing::kSealedMark : testing::kShiftedMark;
  const char* other = c.sealToken ? testing::kShiftedMark : testing::kSealedMark;
  EXPECT_FALSE(testing::Xattr(path, other).has_value());
  const std::optional<std::string> mark = testing::Xattr(path, name);
  ASSERT_TRUE(mark.has_value());
  EXPECT_EQ(mark->ends_with(" seal=" + c.sealToken.value_or("")), c.sealToken.has_value()) << *mark;
#endif

  // Sealing a locked file in place puts another token in, the rest kept.
  notes.sealToken = "1.another-token";
  ASSERT_TRUE(Replace(
      path, [&](ReadableFile& in, WritableFile& out) { env_->KeepLocked(in, out, notes); }));
  back = NotesAt(path);
  EXPECT_EQ(back.sealToken, notes.sealToken);
  EXPECT_EQ(back.hiddenLineTheirs, c.hiddenLineTheirs && keepsHiddenLine);
  EXPECT_FALSE(back.sealUnreadable);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LockNotesTest,
    ::testing::Values(
        NotesCase{"Shifted", false, std::nullopt}, NotesCase{"TheirHiddenLine", true, std::nullopt},
        NotesCase{
            "Sealed", false,
            "1.01080f161d242b323940474e555c636a71787f868d949ba2.fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0."
            "77726170206c696e65"},
        NotesCase{"SealedWithTheirHiddenLine", true, "1.aa.bb.cc"},
        // The platform does not read the token: one of a later version, or
        // spoilt, stands as it was written, for the vault to refuse.
        NotesCase{"ATokenTheVaultCannotRead", false, "9.later-version"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace tresoria
