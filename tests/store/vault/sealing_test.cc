// Sealing: the key's wraps and the code check, sealed locks and unlocks,
// what refuses, recovery, and sealing the files already in the vault.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <sys/xattr.h>
#endif

#include "store/base/io_error.h"
#include "store/files/line_reader.h"
#include "store/files/scramble.h"
#include "store/index/vault_index.h"
#include "store/seal/key_wrap.h"
#include "store/vault/access_code.h"
#include "store/vault/locking.h"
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
using testing::Locked;
using testing::MakeFile;
using testing::Plain;
using testing::ReadAll;
using testing::Shifted;
using testing::TraitsOf;
using testing::WriteAll;

// The code the fixture seals under; kOtherCode serves both as a wrong entry and as the replacement
// code when a test changes it.
constexpr char kCode[] = "12345678";
constexpr char kOtherCode[] = "87654321";

// A store with a code set, entered, and sealing turned on: session_ holds
// the key, recovery_ the key shown once.
class SealedVaultTest : public testing::StoreTest {
 protected:
  // Order matters: the store folder and index must exist before EnterAndSeal sets kCode, enters
  // and turns sealing on, filling session_ with the key and returning the recovery key kept in
  // recovery_.
  void SetUp() override {
    PrepareStoreDir(ctx_);
    EnsureIndex(ctx_);
    recovery_ = testing::EnterAndSeal(ctx_, session_, kCode);
  }

  // Locks the vault and enters again, as the screens do.
  EntryResult Reenter(const std::string& code) {
    // Forgetting first means the result shows only what CheckEntry restores: a grant puts the key
    // back in session_, as the first test checks, and a denial leaves it empty.
    session_.Forget();
    return CheckEntry(ctx_, Secret(code));
  }

  // Makes the file in the temp folder and locks it; a wrong result fails the test through
  // EXPECT_EQ, while a thrown Refusal passes straight out to the caller.
  std::string Add(const std::string& name, const std::string& bytes) {
    const std::string path = MakeFile(dir_ / name, bytes);
    EXPECT_EQ(AddToVault(ctx_, path), AddResult::Added);
    return path;
  }

  // With sealing on, this first line must be the key's wrap under the code, never a verifier.
  std::string CodeLine() const { return ReadFirstLine(ctx_.env, ctx_.paths.accessCode); }

  // Holds the key while the vault is entered; Forget drops it, as locking the vault does.
  SealSession session_;
  std::string recovery_;
};

TEST_F(SealedVaultTest, TheCodeFileHoldsTheWrapAndNoVerifierBesideIt) {
  EXPECT_TRUE(IsCodeWrap(CodeLine()));
  // Every file in the store folder is searched for an argon2 verifier string, since one stored
  // beside the wrap would let the code be tested more cheaply than by unwrapping.
  for (const auto& entry : fs::directory_iterator(ctx_.paths.dir)) {
    EXPECT_EQ(ReadAll(entry.path().string()).find("$argon2"), std::string::npos)
        << entry.path() << " holds a cheaper verifier";
  }
  const SealingState state = ReadSealingState(ctx_);
  EXPECT_TRUE(state.codeSet && state.keyMade && state.on);
  // 52 symbols in groups of four.
  EXPECT_EQ(recovery_.size(), 52u + 12u);

  // A wrong code is denied, leaves no key and writes to the illegal-access log; the right code
  // then brings the key back from the wrap.
  EXPECT_EQ(Reenter(kOtherCode), EntryResult::Denied);
  EXPECT_FALSE(session_.HasKey());
  EXPECT_FALSE(ReadAll(ctx_.paths.illegalLog).empty()) << "a wrong entry is logged";
  EXPECT_EQ(Reenter(kCode), EntryResult::Granted);
  EXPECT_TRUE(session_.HasKey());
}

TEST_F(SealedVaultTest, ZerosComeOutLookingRandomAndBackExactly) {
  // 64 << 10 is 65536 zero bytes, enough for the byte counts below to mean something.
  const std::string zeros(64 << 10, '\0');
  const std::string path = Add("zeros.bin", zeros);
  const std::string sealed = ReadAll(path);
  ASSERT_EQ(sealed.size(), zeros.size());
  // The sealed output must not be the plain shift that locking uses when sealing is off.
  EXPECT_NE(sealed, Shifted(zeros, ScrambleConstant));
  std::array<size_t, 256> counts{};
  for (unsigned char c : sealed) ++counts[c];
  // Across 65536 bytes each of the 256 values averages 256 hits; the cap is 65536 / 100 = 655, so
  // any value appearing about 2.5 times its share fails, as it would if the zeros' sameness showed
  // through.
  for (size_t value = 0; value < counts.size(); ++value) {
    EXPECT_LE(counts[value], sealed.size() / 100) << "byte value " << value;
  }
  // A sealed file carries the same traits as an ordinary locked one.
  EXPECT_EQ(TraitsOf(path), Locked());

  // Unlocking gives back the exact bytes and plain traits, and it drops the file from the index.
  EXPECT_EQ(RemoveFromVault(ctx_, path), RemoveResult::Removed);
  EXPECT_EQ(ReadAll(path), zeros);
  EXPECT_EQ(TraitsOf(path), Plain());
  EXPECT_TRUE(testing::IndexLines(ctx_).empty());
}

TEST_F(SealedVaultTest, TwoLocksOfOneFileGiveDifferentBytes) {
  const std::string bytes = testing::Pattern(5000);
  const std::string path = Add("twice.bin", bytes);
  const std::string first = ReadAll(path);
  ASSERT_EQ(RemoveFromVault(ctx_, path), RemoveResult::Removed);
  ASSERT_EQ(AddToVault(ctx_, path), AddResult::Added);
  // Locking the same contents a second time gives different bytes, so a seal is not a fixed
  // function of the plain data; both still unlock to the same bytes.
  EXPECT_NE(ReadAll(path), first);
  ASSERT_EQ(RemoveFromVault(ctx_, path), RemoveResult::Removed);
  EXPECT_EQ(ReadAll(path), bytes);
}

TEST_F(SealedVaultTest, ACodeChangeRewrapsAndTheFileStillComesOut) {
  const std::string bytes = testing::Pattern(3000);
  const std::string path = Add("kept.bin", bytes);
  const std::string sealed = ReadAll(path);
  // The same new code goes in both arguments; the file's bytes stay the same, so only the code
  // file's wrap changes, and after that the old code is denied.
  ASSERT_EQ(SetCode(ctx_, Secret(kOtherCode), Secret(kOtherCode)), SetCodeResult::Updated);
  EXPECT_TRUE(IsCodeWrap(CodeLine()));
  EXPECT_EQ(ReadAll(path), sealed) << "a code change touches no file";
  EXPECT_EQ(Reenter(kCode), EntryResult::Denied);
  ASSERT_EQ(Reenter(kOtherCode), EntryResult::Granted);
  EXPECT_EQ(RemoveFromVault(ctx_, path), RemoveResult::Removed);
  EXPECT_EQ(ReadAll(path), bytes);
}

// Any change to the sealed bytes refuses the unlock and leaves the file as
// it was, still sealed and listed.
TEST_F(SealedVaultTest, AChangedSealedFileIsRefusedAndLeftAlone) {
#ifdef _WIN32
  GTEST_SKIP() << "under Wine the mark's stand-in is keyed by the creation time, which Wine "
                  "moves at every write, so a file written from outside loses its mark there";
#endif
  struct Spoil {
    const char* label;
    void (*apply)(std::string& bytes);
  };
  const Spoil kSpoils[] = {
      {"one bit flipped", [](std::string& b) { b[b.size() / 2] ^= 1; }},
      {"last byte dropped", [](std::string& b) { b.pop_back(); }},
      {"one byte added", [](std::string& b) { b.push_back('x'); }},
      {"first byte changed", [](std::string& b) { b[0] = static_cast<char>(b[0] + 1); }},
  };
  // Each spoil gets its own fresh file, so no case inherits what the one before it did.
  for (const Spoil& spoil : kSpoils) {
    SCOPED_TRACE(spoil.label);
    const std::string path = Add(std::string("spoilt-") + spoil.label, testing::Pattern(4000));
    std::string bytes = ReadAll(path);
    spoil.apply(bytes);
    // Written from outside as a user with rights would, the mark kept (in
    // place: Windows opens no hidden file to truncate it).
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    {
      // Opening in|out overwrites the existing file without truncating it; for the added byte the
      // write simply runs past the old end.
      std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
      out << bytes;
    }
    // The trim matters only when a byte was dropped, because the in-place write leaves the old
    // last byte at the end.
    fs::resize_file(path, bytes.size());
    // Write permission comes off again, putting the file back in the read-only state it had before
    // the outside write.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::remove);
    // This confirms the spoilt bytes really landed before the unlock is tried.
    ASSERT_EQ(ReadAll(path), bytes);
    try {
      // The unlock must throw a Refusal whose message says the file stays sealed; any normal
      // return counts as a failure.
      RemoveFromVault(ctx_, path);
      ADD_FAILURE() << "a changed sealed file was taken out";
    } catch (const Refusal& e) {
      EXPECT_NE(std::string(e.what()).find("stays sealed"), std::string::npos) << e.what();
    }
    // After the refusal nothing has moved: same bytes, mark kept, still listed, and no work file
    // left in the folder.
    EXPECT_EQ(ReadAll(path), bytes);
    EXPECT_TRUE(TraitsOf(path).marked);
    const std::vector<std::string> lines = testing::IndexLines(ctx_);
    EXPECT_NE(std::find(lines.begin(), lines.end(), path), lines.end());
    EXPECT_TRUE(testing::WorkFilesIn(dir_.path()).empty());
  }
}

TEST_F(SealedVaultTest, AFileIsNeverSealedTwiceNorShiftedOnTop) {
  const std::string path = Add("once.bin", "secret");
  const std::string sealed = ReadAll(path);
  // Write permission is given back so that only the store's own check, and not a read-only file,
  // can stop the second lock.
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_THROW(AddToVault(ctx_, path), Refusal);
  // SealLockedFile also sees that the file is sealed, and neither call changes its bytes.
  EXPECT_EQ(SealLockedFile(ctx_, path), SealResult::AlreadySealed);
  EXPECT_EQ(ReadAll(path), sealed);
}

TEST_F(SealedVaultTest, WithoutTheKeyNothingIsSealedOrOpened) {
  const std::string sealedPath = Add("sealed.bin", "sealed bytes");
  const std::string sealed = ReadAll(sealedPath);
  // Dropping the key stands for a locked vault: adding a plain file and unlocking a sealed one
  // must both refuse and touch neither file.
  session_.Forget();
  const std::string plainPath = MakeFile(dir_ / "plain.bin", "plain bytes");
  EXPECT_THROW(AddToVault(ctx_, plainPath), Refusal);
  EXPECT_EQ(ReadAll(plainPath), "plain bytes");
  EXPECT_EQ(TraitsOf(plainPath), Plain());
  EXPECT_EQ(testing::IndexLines(ctx_), std::vector<std::string>{sealedPath})
      << "a refused add is not listed";
  EXPECT_THROW(RemoveFromVault(ctx_, sealedPath), Refusal);
  EXPECT_EQ(ReadAll(sealedPath), sealed);
  // Nor does a code change drop the wrap it cannot rewrite.
  EXPECT_THROW(SetCode(ctx_, Secret(kOtherCode), Secret(kOtherCode)), Refusal);
  // The old code still opens after the refused change, which shows the wrap in the code file
  // survived.
  EXPECT_EQ(Reenter(kCode), EntryResult::Granted);
}

// A sealing file spoilt from outside refuses sealing rather than putting
// its spoilt wrap into every mark, where no unlock could read it.
TEST_F(SealedVaultTest, ASpoiltSealingFileRefusesTheAdd) {
  // There are three spoilt sealing files: one with a 20000-character line, one with nothing after
  // the state line, and one whose wrap line cannot hold a real wrap.
  const std::string kSpoils[] = {"on\r\n" + std::string(20000, 'x') + "\r\n", "on\r\n",
                                 "on\r\nseal1 recovery nonce=00 key=00\r\n"};
  // Each spoilt content must refuse the add and leave the plain file with its bytes and plain
  // traits.
  for (const std::string& spoilt : kSpoils) {
    testing::WriteAll(ctx_.paths.sealing, spoilt);
    const std::string path = MakeFile(dir_ / "p.bin", "plain");
    EXPECT_THROW(AddToVault(ctx_, path), Refusal);
    EXPECT_EQ(ReadAll(path), "plain");
    EXPECT_EQ(TraitsOf(path), Plain());
  }
  // Stopping sealing and turning it on again rewrites the sealing file from the key in session_
  // and returns a non-empty recovery key, after which sealing and unsealing work again.
  StopSealing(ctx_);
  EXPECT_FALSE(TurnSealingOn(ctx_, session_)->empty());
  const std::string path = Add("q.bin", "sealed again");
  ASSERT_EQ(RemoveFromVault(ctx_, path), RemoveResult::Removed);
  EXPECT_EQ(ReadAll(path), "sealed again");
}

// The sealing file lost while the key stands in the code file: nothing says
// whether a file is to be sealed, so the add is refused, never shifted, until
// sealing is turned on again, which writes the file anew with a new recovery
// key; files sealed before still come out.
TEST_F(SealedVaultTest, ALostSealingFileRefusesTheAddUntilSealingIsOnAgain) {
  const std::string before = Add("before.bin", "sealed before");
  // Only the sealing file is removed; the key's wrap stays in the access-code file.
  fs::remove(ctx_.paths.sealing);
  const std::string path = MakeFile(dir_ / "p.bin", "plain");
  try {
    AddToVault(ctx_, path);
    ADD_FAILURE() << "added without a sealing file";
  } catch (const Refusal& e) {
    // The refusal must give the missing sealing file as its reason.
    EXPECT_NE(std::string(e.what()).find("sealing file is missing"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadAll(path), "plain");
  EXPECT_EQ(TraitsOf(path), Plain());
  EXPECT_TRUE(testing::IndexLines(ctx_) == std::vector<std::string>{before});
  // With the file gone, the state reads as sealing off, yet the add above was refused rather than
  // shifted.
  EXPECT_FALSE(ReadSealingState(ctx_).on);

  // A recovery key different from the fixture's is issued, and from here on the add seals instead
  // of shifting.
  const std::string second = std::string(TurnSealingOn(ctx_, session_)->View());
  EXPECT_NE(second, recovery_);
  EXPECT_TRUE(ReadSealingState(ctx_).on);
  ASSERT_EQ(AddToVault(ctx_, path), AddResult::Added);
  EXPECT_NE(ReadAll(path), Shifted("plain", ScrambleConstant)) << "shifted, not sealed";
  // Re-entry reloads the key from the code file's wrap, and both files come out: the one sealed
  // before the loss and the one sealed after.
  ASSERT_EQ(Reenter(kCode), EntryResult::Granted);
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {before, "sealed before"}, {path, "plain"}}) {
    EXPECT_EQ(RemoveFromVault(ctx_, name), RemoveResult::Removed);
    EXPECT_EQ(ReadAll(name), bytes);
  }
}

TEST_F(SealedVaultTest, AfterStoppingFilesAreShiftedAndSealedOnesStillComeOut) {
  const std::string sealedPath = Add("sealed.bin", "sealed bytes");
  StopSealing(ctx_);
  EXPECT_FALSE(ReadSealingState(ctx_).on);
  const std::string shiftedPath = Add("shifted.bin", "shifted bytes");
  EXPECT_EQ(ReadAll(shiftedPath), Shifted("shifted bytes", ScrambleConstant));
  ASSERT_EQ(Reenter(kCode), EntryResult::Granted);
  EXPECT_EQ(RemoveFromVault(ctx_, sealedPath), RemoveResult::Removed);
  EXPECT_EQ(ReadAll(sealedPath), "sealed bytes");
  EXPECT_EQ(RemoveFromVault(ctx_, shiftedPath), RemoveResult::Removed);
  EXPECT_EQ(ReadAll(shiftedPath), "shifted bytes");
}

// The recovery key opens the vault when the code is forgotten, from the
// sealing file or, where that is gone too, from a sealed file's mark.
TEST_F(SealedVaultTest, TheRecoveryKeyOpensWhateverStoreFileIsLost) {
  const std::string bytes = testing::Pattern(2000);
  const std::string path = Add("r.bin", bytes);
  // The first pass recovers with the sealing file present; the second removes it, so only r.bin's
  // mark can serve. The log is deleted each time, so its reappearance proves the wrong recovery
  // key was logged.
  for (const bool sealingFileLost : {false, true}) {
    SCOPED_TRACE(sealingFileLost ? "sealing file lost" : "sealing file kept");
    if (sealingFileLost) fs::remove(ctx_.paths.sealing);
    session_.Forget();
    fs::remove(ctx_.paths.illegalLog);
    EXPECT_EQ(EnterWithRecoveryKey(ctx_, Secret("AAAA-BBBB"), session_), EntryResult::Denied);
    EXPECT_FALSE(session_.HasKey());
    EXPECT_TRUE(fs::exists(ctx_.paths.illegalLog)) << "a wrong recovery key is a wrong entry";
    std::string typed = recovery_;
    // The recovery key is typed in lower case, so entry must accept it whatever the letter case.
    for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_EQ(EnterWithRecoveryKey(ctx_, Secret(typed), session_), EntryResult::Granted);
    EXPECT_TRUE(session_.HasKey());
  }
  // The code forgotten: a new one is set from inside and opens the key.
  ASSERT_EQ(SetCode(ctx_, Secret(kOtherCode), Secret(kOtherCode)), SetCodeResult::Updated);
  // The code set from inside rewraps the key, and the new code then enters and unlocks a file
  // sealed before the change.
  ASSERT_EQ(Reenter(kOtherCode), EntryResult::Granted);
  EXPECT_EQ(RemoveFromVault(ctx_, path), RemoveResult::Removed);
  EXPECT_EQ(ReadAll(path), bytes);
}

TEST_F(SealedVaultTest, TurningOnAgainKeepsTheKeyAndGivesANewRecoveryKey) {
  const std::string path = Add("k.bin", "kept");
  StopSealing(ctx_);
  // Turning sealing on again keeps the same key but issues a new recovery key.
  const std::string second = std::string(TurnSealingOn(ctx_, session_)->View());
  EXPECT_NE(second, recovery_);
  session_.Forget();
  // The first recovery key still opens the files sealed under it.
  fs::remove(ctx_.paths.sealing);
  // With the sealing file removed, recovery must come from k.bin's mark, which still carries the
  // wrap made for the first recovery key.
  ASSERT_EQ(EnterWithRecoveryKey(ctx_, Secret(recovery_), session_), EntryResult::Granted);
  EXPECT_EQ(RemoveFromVault(ctx_, path), RemoveResult::Removed);
  EXPECT_EQ(ReadAll(path), "kept");
}

TEST_F(SealedVaultTest, TheFilesAlreadyInTheVaultAreSealedInOnePass) {
  // Sealing is off here, so a and b go in shifted, and the pass after turning it on must convert
  // them.
  StopSealing(ctx_);
  const std::string a = Add("a.bin", testing::Pattern(7000));
  const std::string b = Add("b.bin", std::string(3000, '\0'));
  const auto mtimeBefore = fs::last_write_time(a);
  const std::string gone = dir_ / "gone.bin";
  // This listed path never existed: the pass offers it to the callback but neither seals it nor
  // counts it as failed.
  AppendToIndex(ctx_, gone);
  // Holds a's shifted bytes, which the pass is expected to replace.
  std::string sealedA = ReadAll(a);
  TurnSealingOn(ctx_, session_);
  // Counts the steps the pass hands to the callback, one per listed path (a, b and gone), each run
  // with an empty progress function.
  int shown = 0;
  const SealPassResult result = SealFilesInVault(
      ctx_, [&](const std::string&, const std::function<void(const ProgressFn&)>& work) {
        ++shown;
        work({});
      });
  EXPECT_EQ(result.sealed, 2);
  EXPECT_TRUE(result.failed.empty());
  EXPECT_FALSE(result.cancelled);
  EXPECT_EQ(shown, 3);
  EXPECT_NE(ReadAll(a), sealedA);
  EXPECT_NE(ReadAll(a), Shifted(testing::Pattern(7000), ScrambleConstant));
  EXPECT_EQ(TraitsOf(a), Locked());
  EXPECT_EQ(fs::last_write_time(a), mtimeBefore) << "a locked file's time stays the lock's";
  // A second pass finds nothing left to seal.
  EXPECT_EQ(
      SealFilesInVault(ctx_, [](const std::string&,
                                const std::function<void(const ProgressFn&)>& work) { work({}); })
          .sealed,
      0);
  // Both converted files unlock to their original contents and plain traits.
  EXPECT_EQ(RemoveFromVault(ctx_, a), RemoveResult::Removed);
  EXPECT_EQ(ReadAll(a), testing::Pattern(7000));
  EXPECT_EQ(TraitsOf(a), Plain());
  EXPECT_EQ(RemoveFromVault(ctx_, b), RemoveResult::Removed);
  EXPECT_EQ(ReadAll(b), std::string(3000, '\0'));
}

TEST_F(SealedVaultTest, ACancelledPassLeavesTheFileAtHandShifted) {
  StopSealing(ctx_);
  const std::string bytes = testing::Pattern(3 * kScrambleBlock);
  const std::string a = Add("big.bin", bytes);
  TurnSealingOn(ctx_, session_);
  const SealPassResult result = SealFilesInVault(
      ctx_, [](const std::string&, const std::function<void(const ProgressFn&)>& work) {
        // The progress function answers true only while done is 0, and the pass ends cancelled
        // with nothing sealed, so a true answer stops the work at its first report.
        work([](uint64_t done, uint64_t) { return done == 0; });
      });
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(result.sealed, 0);
  // The interrupted file keeps its shifted bytes, and no work file is left behind.
  EXPECT_EQ(ReadAll(a), Shifted(bytes, ScrambleConstant));
  EXPECT_TRUE(testing::WorkFilesIn(dir_.path()).empty());
}

#ifndef _WIN32
// Where the seal's nonce starts in a mark's value.
size_t SealAt(const std::string& mark) { return mark.find(" seal=") + 8; }
// Sets the character to '1' if it was '0' and to '0' otherwise, so the result always differs at
// that position.
std::string FlipDigit(std::string text, size_t at) {
  text[at] = text[at] == '0' ? '1' : '0';
  return text;
}

// The seal in the mark is covered too: a changed nonce, tag or recovery wrap
// refuses like a changed byte, and a seal that cannot be read is never
// shifted back on a guess.
TEST_F(SealedVaultTest, AChangedSealInTheMarkIsRefusedAndLeftAlone) {
  struct Spoil {
    const char* label;
    std::string (*apply)(std::string mark);
  };
  const Spoil kSpoils[] = {
      {"nonce changed", [](std::string m) { return FlipDigit(m, SealAt(m)); }},
      {"tag changed", [](std::string m) { return FlipDigit(m, SealAt(m) + 49); }},
      {"wrap changed", [](std::string m) { return FlipDigit(m, m.size() - 1); }},
      {"seal garbled", [](std::string m) { return m.substr(0, SealAt(m) + 10); }},
      {"later version", [](std::string m) { return m.replace(SealAt(m) - 2, 1, "9"); }},
  };
  for (const Spoil& spoil : kSpoils) {
    SCOPED_TRACE(spoil.label);
    const std::string path = Add(std::string("mark-") + spoil.label, testing::Pattern(1500));
    const std::string bytes = ReadAll(path);
    const std::string mark = *testing::Xattr(path, testing::kSealedMark);
    const std::string spoilt = spoil.apply(mark);
    // FlipDigit always changes its character and the other spoils cut or overwrite, so the mark
    // must differ before it is written back.
    ASSERT_NE(spoilt, mark);
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    // The mark is written straight with setxattr under a temporary write permission, bypassing the
    // store.
    ASSERT_EQ(::setxattr(path.c_str(), testing::kSealedMark, spoilt.data(), spoilt.size(), 0), 0);
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::remove);
    // Each spoilt mark refuses the unlock and leaves both the bytes and the spoilt mark exactly as
    // written.
    EXPECT_THROW(RemoveFromVault(ctx_, path), Refusal);
    EXPECT_EQ(ReadAll(path), bytes);
    EXPECT_EQ(testing::Xattr(path, testing::kSealedMark), spoilt);
  }
}
#endif

TEST(SealingOffTest, WithoutACodeSealingCannotBeTurnedOn) {
  testing::StoreOnTempDir s;
  PrepareStoreDir(s.ctx);
  EnsureIndex(s.ctx);
  SealSession session;
  s.ctx.seal = &session;
  // With no code set this entry is granted, and codeSet stays false.
  EXPECT_EQ(CheckEntry(s.ctx, Secret("00000000")), EntryResult::Granted);
  EXPECT_FALSE(ReadSealingState(s.ctx).codeSet);
  // With no code to wrap the key under, turning sealing on throws and writes no sealing file.
  EXPECT_THROW(TurnSealingOn(s.ctx, session), Refusal);
  EXPECT_FALSE(fs::exists(s.ctx.paths.sealing));
  // A store that never turned sealing on locks as it always did.
  const std::string path = MakeFile(s.dir / "f.bin", "bytes");
  // Locking still works, falling back on the plain shift.
  ASSERT_EQ(AddToVault(s.ctx, path), AddResult::Added);
  EXPECT_EQ(ReadAll(path), Shifted("bytes", ScrambleConstant));
}

}  // namespace
}  // namespace tresoria
