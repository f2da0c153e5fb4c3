// One vault key at a time: the code file lost, sealing turned on again asks
// for the recovery key of the files sealed already and keeps their key, so
// that every file opens with the code and with the recovery key shown last.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "store/base/io_error.h"
#include "store/files/attributes.h"
#include "store/index/vault_index.h"
#include "store/seal/key_id.h"
#include "store/seal/key_wrap.h"
#include "store/vault/access_code.h"
#include "store/vault/locking.h"
#include "store/vault/marked_seal.h"
#include "store/vault/sealing.h"
#include "store/vault/sealing_file.h"
#include "support/file_state.h"
#include "support/sealed_store.h"
#include "support/store_fixture.h"

namespace tresoria {
namespace {

namespace fs = std::filesystem;
using testing::MakeFile;
using testing::ReadAll;
using testing::TraitsOf;

constexpr char kCode[] = "12345678";
constexpr char kNewCode[] = "24682468";

class OneKeyTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    PrepareStoreDir(ctx_);
    EnsureIndex(ctx_);
    first_ = testing::EnterAndSeal(ctx_, session_, kCode);
  }

  void Add(const std::string& name) {
    const std::string path = MakeFile(dir_ / name, name + std::string(3000, '.'));
    plain_[path] = ReadAll(path);
    ASSERT_EQ(AddToVault(ctx_, path), AddResult::Added);
  }

  // The code file lost: any entry is granted, no key open; a new code set.
  void LoseTheCodeFileAndSetANewOne() {
    fs::remove(ctx_.paths.accessCode);
    session_.Forget();
    ASSERT_EQ(CheckEntry(ctx_, Secret("00000000")), EntryResult::Granted);
    ASSERT_FALSE(session_.HasKey());
    ASSERT_EQ(SetCode(ctx_, Secret(kNewCode), Secret(kNewCode)), SetCodeResult::Updated);
  }

  std::map<std::string, std::string> StoreFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(ctx_.paths.dir)) {
      files[entry.path().string()] = ReadAll(entry.path().string());
    }
    return files;
  }

  // Every listed file is sealed under the key the new code opens, the
  // recovery key `last` opens the same key, and every file comes out whole.
  void EveryFileOpensWithTheCodeAnd(const std::string& last) {
    SealSession byLast, byCode;
    ASSERT_EQ(EnterWithRecoveryKey(ctx_, Secret(last), byLast), EntryResult::Granted);
    ctx_.seal = &byCode;
    ASSERT_EQ(CheckEntry(ctx_, Secret(kNewCode)), EntryResult::Granted);
    ASSERT_TRUE(byCode.HasKey());
    EXPECT_TRUE(byLast.Key().Matches(byCode.Key()));
    for (const auto& [path, plain] : plain_) {
      SCOPED_TRACE(path);
      {
        auto file = ctx_.env->OpenForReading(path);
        const MarkedSeal seal = SealInNotes(ctx_.env->NotesOf(*file));
        ASSERT_TRUE(seal.note.has_value());
        EXPECT_EQ(seal.note->keyId, KeyIdOf(byCode.Key()));
      }
      EXPECT_EQ(RemoveFromVault(ctx_, path), RemoveResult::Removed);
      EXPECT_EQ(ReadAll(path), plain);
    }
  }

  SealSession session_;
  std::string first_;
  std::map<std::string, std::string> plain_;
};

struct Variant {
  const char* name;
  bool sealingFileLost;  // seal.dat gone with the code file
  bool stopFirst;        // "Stop Sealing" before "Seal", as the menu has it
};

class OneKeyVariantTest : public OneKeyTest, public ::testing::WithParamInterface<Variant> {};

TEST_P(OneKeyVariantTest, TheKeyOfTheSealedFilesIsKept) {
  const Variant& v = GetParam();
  Add("older.bin");
  LoseTheCodeFileAndSetANewOne();
  if (v.sealingFileLost) fs::remove(ctx_.paths.sealing);
  if (v.stopFirst) StopSealing(ctx_);

  // No new key while a file is sealed: asked for, nothing changed.
  const auto before = StoreFiles();
  EXPECT_EQ(TurnSealingOn(ctx_, session_), std::nullopt);
  const Secret wrong = NewRecoveryKey();
  EXPECT_THROW(TurnSealingOn(ctx_, session_, &wrong), Refusal);
  EXPECT_EQ(StoreFiles(), before);
  EXPECT_FALSE(session_.HasKey());

  const Secret first(first_);
  const std::optional<Secret> last = TurnSealingOn(ctx_, session_, &first);
  ASSERT_TRUE(last.has_value());
  EXPECT_FALSE(last->Matches(first));
  EXPECT_TRUE(ReadSealingState(ctx_).keyMade);

  // Later, in with the first recovery key, which the older file's mark or
  // the sealing file opens: a file added goes under the same key.
  session_.Forget();
  ASSERT_EQ(EnterWithRecoveryKey(ctx_, first, session_), EntryResult::Granted);
  Add("newer.bin");
  EveryFileOpensWithTheCodeAnd(std::string(last->View()));
}

INSTANTIATE_TEST_SUITE_P(Sequences, OneKeyVariantTest,
                         ::testing::Values(Variant{"AsReported", false, true},
                                           Variant{"SealingFileLostToo", true, true},
                                           Variant{"SealedWithoutStopping", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// With nothing sealed in the vault a new key is free to be made.
TEST_F(OneKeyTest, WithNoFileSealedANewKeyIsMade) {
  Add("only.bin");
  ASSERT_EQ(RemoveFromVault(ctx_, plain_.begin()->first), RemoveResult::Removed);
  plain_.clear();
  LoseTheCodeFileAndSetANewOne();
  StopSealing(ctx_);
  const std::optional<Secret> last = TurnSealingOn(ctx_, session_);
  ASSERT_TRUE(last.has_value());
  Add("later.bin");
  EveryFileOpensWithTheCodeAnd(std::string(last->View()));
}

// A listed file away (its stick unplugged, say) may be sealed under the key
// made before: no new key is made while it cannot be read.
TEST_F(OneKeyTest, AFileAwayKeepsTheKeyMadeBefore) {
  Add("away.bin");
  const std::string path = plain_.begin()->first;
  const std::string elsewhere = dir_ / "elsewhere.bin";
  fs::rename(path, elsewhere);
  LoseTheCodeFileAndSetANewOne();
  StopSealing(ctx_);
  EXPECT_EQ(TurnSealingOn(ctx_, session_), std::nullopt);
  fs::rename(elsewhere, path);
  const Secret first(first_);
  const std::optional<Secret> last = TurnSealingOn(ctx_, session_, &first);
  ASSERT_TRUE(last.has_value());
  EveryFileOpensWithTheCodeAnd(std::string(last->View()));
}

// A file is sealed only where the wrap going into its mark names the key
// that seals it: checked before anything is listed or written.
TEST_F(OneKeyTest, ASealingFileOfAnotherKeyRefusesTheAdd) {
  const Secret otherRecovery = NewRecoveryKey();
  std::string firstForm = WrapUnderRecovery(session_.Key(), otherRecovery);
  // The same wrap as it was written before keys were named.
  firstForm.replace(0, firstForm.find(" nonce="), "seal1 recovery");
  for (const std::string& wrap : {WrapUnderRecovery(NewVaultKey(), otherRecovery), firstForm}) {
    SCOPED_TRACE(wrap);
    {
      StoreGuard held(ctx_);
      WriteSealingFile(held, SealingFile{true, true, wrap});
    }
    const std::string path = MakeFile(dir_ / "plain.bin", "plain bytes");
    EXPECT_THROW(AddToVault(ctx_, path), Refusal);
    EXPECT_EQ(ReadAll(path), "plain bytes");
    EXPECT_EQ(TraitsOf(path), testing::Plain());
    EXPECT_EQ(ReadAll(ctx_.paths.vaultIndex), "");
  }
}

}  // namespace
}  // namespace tresoria
