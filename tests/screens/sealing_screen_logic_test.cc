// The Sealing screen's handlers over a fake view: no widgets, a real store
// on a temporary directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "screens/sealing_screen.h"
#include "store/index/vault_index.h"
#include "store/seal/key_wrap.h"
#include "store/vault/access_code.h"
#include "store/vault/locking.h"
#include "store/vault/sealing.h"
#include "support/file_state.h"
#include "support/temp_dir.h"

namespace tresoria {
namespace {

namespace fs = std::filesystem;
using Steps = std::vector<std::string>;

class FakeSealingView : public SealingView, public Boxes {
 public:
  std::vector<std::string> keysShown;
  // What the recovery key box gives at each ask: a key typed, or nullopt
  // for Cancel (also once these run out).
  std::vector<std::optional<std::string>> answers;
  Steps steps;

  void ShowRecoveryKey(const Secret& key) override {
    keysShown.emplace_back(key.View());
    steps.push_back("recovery key");
  }
  std::optional<Secret> AskRecoveryKey() override {
    steps.push_back("ask recovery key");
    if (answers.empty()) return std::nullopt;
    std::optional<std::string> answer = answers.front();
    answers.erase(answers.begin());
    if (!answer) return std::nullopt;
    return Secret(*answer);
  }
  void CloseScreen() override { steps.push_back("close"); }
  void ShowNotice(const std::string& text, const std::string& caption) override {
    steps.push_back("notice " + caption + ": " + text);
  }
  void ShowError(const std::string& text) override { steps.push_back("error " + text); }
};

class SealingScreenTest : public ::testing::Test {
 protected:
  SealingScreenTest() : ctx_(testing::TestContext(Env::Default(), dir_.path())) {
    PrepareStoreDir(ctx_);
    ctx_.sealKdf = KdfLimits::Minimum();
  }
  // The session as a granted entry with the code leaves it.
  void EnterWithCode() {
    ASSERT_EQ(SetCode(ctx_, Secret("12345678"), Secret("12345678")), SetCodeResult::Updated);
    ctx_.seal = &session_;
    ASSERT_EQ(CheckEntry(ctx_, Secret("12345678")), EntryResult::Granted);
  }

  testing::TempDir dir_;
  StoreContext ctx_;
  SealSession session_;
  FakeSealingView view_;
  SealingScreen screen_{view_, view_, ctx_};
};

// The key is shown once, and it is the one that opens the vault.
TEST_F(SealingScreenTest, SealShowsTheRecoveryKeyOnceThenCloses) {
  EnterWithCode();
  screen_.Button1Click();
  EXPECT_EQ(view_.steps, (Steps{"recovery key", "close",
                                "notice Sealing On: Files added to the Vault from now on are "
                                "sealed."}));
  ASSERT_EQ(view_.keysShown.size(), 1u);
  EXPECT_TRUE(ReadSealingState(ctx_).on);
  SealSession other;
  EXPECT_EQ(EnterWithRecoveryKey(ctx_, Secret(view_.keysShown[0]), other), EntryResult::Granted);
}

// Refusals go to the error box; no key is shown and the screen stays.
TEST_F(SealingScreenTest, RefusalsGoToTheErrorBox) {
  struct Case {
    const char* label;
    bool codeSet;
    bool sessionOpen;
  };
  for (const Case& c : {Case{"NoCodeSet", false, true}, Case{"NoSession", true, false}}) {
    SCOPED_TRACE(c.label);
    if (c.codeSet) {
      ASSERT_EQ(SetCode(ctx_, Secret("12345678"), Secret("12345678")), SetCodeResult::Updated);
    }
    ctx_.seal = c.sessionOpen ? &session_ : nullptr;
    view_.steps.clear();
    screen_.Button1Click();
    ASSERT_EQ(view_.steps.size(), 1u);
    EXPECT_EQ(view_.steps[0].rfind("error ", 0), 0u) << view_.steps[0];
    EXPECT_TRUE(view_.keysShown.empty());
    EXPECT_FALSE(ReadSealingState(ctx_).on);
  }
}

TEST_F(SealingScreenTest, CloseKeyClosesTheScreen) {
  screen_.Button2Click();
  EXPECT_EQ(view_.steps, Steps{"close"});
}

// Files sealed already, the code file lost: "Seal" says so and asks for
// their recovery key. Cancel leaves everything as it was and the screen up;
// a key that opens nothing is refused; theirs turns sealing on with their
// key, and a new recovery key is shown.
TEST_F(SealingScreenTest, FilesSealedAlreadyAskForTheirRecoveryKey) {
  EnsureIndex(ctx_);
  EnterWithCode();
  const std::string first(TurnSealingOn(ctx_, session_)->View());
  const std::string path = (fs::path(dir_.path()) / "sealed.bin").string();
  testing::WriteAll(path, "sealed bytes");
  ASSERT_EQ(AddToVault(ctx_, path), AddResult::Added);
  fs::remove(ctx_.paths.accessCode);
  session_.Forget();
  ASSERT_EQ(CheckEntry(ctx_, Secret("")), EntryResult::Granted);
  ASSERT_EQ(SetCode(ctx_, Secret("24682468"), Secret("24682468")), SetCodeResult::Updated);
  StopSealing(ctx_);
  const std::string asked = std::string("notice Seal Files: ") + kAskForRecoveryKey;

  view_.answers = {std::nullopt, std::string(NewRecoveryKey().View()), first};
  screen_.Button1Click();
  EXPECT_EQ(view_.steps, (Steps{asked, "ask recovery key"}));
  EXPECT_FALSE(ReadSealingState(ctx_).on);
  view_.steps.clear();
  screen_.Button1Click();
  ASSERT_EQ(view_.steps.size(), 3u);
  EXPECT_EQ(view_.steps[2].rfind("error This Recovery Key opens none", 0), 0u) << view_.steps[2];
  EXPECT_FALSE(ReadSealingState(ctx_).on);
  view_.steps.clear();
  screen_.Button1Click();
  EXPECT_EQ(view_.steps, (Steps{asked, "ask recovery key", "recovery key", "close",
                                "notice Sealing On: Files added to the Vault from now on are "
                                "sealed."}));
  ASSERT_EQ(view_.keysShown.size(), 1u);
  EXPECT_NE(view_.keysShown[0], first);

  // The new code opens the file sealed before.
  session_.Forget();
  ASSERT_EQ(CheckEntry(ctx_, Secret("24682468")), EntryResult::Granted);
  ASSERT_EQ(RemoveFromVault(ctx_, path), RemoveResult::Removed);
  EXPECT_EQ(testing::ReadAll(path), "sealed bytes");
}

}  // namespace
}  // namespace tresoria
