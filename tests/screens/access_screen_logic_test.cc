// The access screen's handlers over a fake view: no widgets, a real store
// on a temporary directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "screens/access_screen.h"
#include "store/vault/access_code.h"
#include "store/vault/sealing.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"

namespace tresoria {
namespace {

// Records every call in order, its boxes' among them, so a test reads the
// handler's steps.
class FakeAccessView : public AccessView, public Boxes {
 public:
  std::map<AccessBox, std::string> boxes{{AccessBox::Status, "Status\r\n"}};
  std::vector<std::string> steps;
  // Runs while the inside screen is "up".
  std::function<void()> insideUp;
  int menuChoice = kNoMenuItem;
  // Typed into the recovery key box and OK pressed, one after the other,
  // while the box stays up; then Cancel.
  std::vector<std::string> recoveryKeys;

  std::string BoxText(AccessBox box) const override {
    auto it = boxes.find(box);
    return it == boxes.end() ? "" : it->second;
  }
  void SetBoxText(AccessBox box, const std::string& text) override {
    boxes[box] = text;
    if (box == AccessBox::Code) steps.push_back("code " + text);
  }
  void ShowInside(bool newCodeFirst) override {
    steps.push_back(newCodeFirst ? "inside, new code first" : "inside");
    if (insideUp) insideUp();
  }
  void ShowAbout() override { steps.push_back("about"); }
  void ShowHelp() override { steps.push_back("help"); }
  void ShowNotice(const std::string& text, const std::string& caption) override {
    steps.push_back("notice " + caption + ": " + text);
  }
  void ShowError(const std::string& text) override { steps.push_back("error " + text); }
  int ShowMenu(const Menu& menu) override {
    std::string shown = "menu";
    for (const MenuItem& item : menu)
      shown += (item.enabled ? " [" : " [disabled ") + item.text + "]";
    steps.push_back(shown);
    return menuChoice;
  }
  bool AskRecoveryKey(const std::function<bool(const Secret&)>& tryKey) override {
    steps.push_back("recovery box");
    for (const std::string& key : recoveryKeys) {
      steps.push_back("OK");
      if (tryKey(Secret(key))) return true;
    }
    steps.push_back("cancel");
    return false;
  }
};

using Steps = std::vector<std::string>;

class AccessScreenTest : public testing::StoreTest {
 protected:
  AccessScreenTest() { PrepareStoreDir(ctx_); }

  // Digits, and '<' for "<<".
  void Press(const std::string& keys) {
    for (char k : keys) k == '<' ? screen_.Button11Click() : screen_.DigitClick(k);
  }
  void SetStoredCode() {
    ASSERT_EQ(SetCode(ctx_, Secret("12345678"), Secret("12345678")), SetCodeResult::Updated);
  }

  FakeAccessView view_;
  AccessScreen screen_{view_, view_, ctx_};
};

struct KeypadCase {
  const char* label;
  std::string keys;
  std::string display;
  bool granted;  // with the code 12345678 set
};

class KeypadTest : public AccessScreenTest, public ::testing::WithParamInterface<KeypadCase> {};

TEST_P(KeypadTest, DisplayShowsOneAsteriskPerDigitAndOkChecksTheEntry) {
  SetStoredCode();
  Press(GetParam().keys);
  EXPECT_EQ(view_.BoxText(AccessBox::Code), GetParam().display);
  view_.steps.clear();
  screen_.Button12Click();
  const Steps granted{"inside", "code "};
  const Steps denied{"notice ERROR: ACCESS CODE INCORRECT!", "code "};
  EXPECT_EQ(view_.steps, GetParam().granted ? granted : denied);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeypadTest,
    ::testing::Values(KeypadCase{"EightDigits", "12345678", "********", true},
                      KeypadCase{"NinthDigitIgnored", "123456789", "********", true},
                      KeypadCase{"BackTakesTheLastDigit", "1234567<78", "********", true},
                      KeypadCase{"BackOnEmptyEntry", "<<", "", false},
                      KeypadCase{"SevenDigits", "1234567", "*******", false},
                      KeypadCase{"WrongDigits", "87654321", "********", false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(AccessScreenTest, AnyEntryOpensBeforeACodeIsSet) {
  Press("1");
  screen_.Button12Click();
  EXPECT_EQ(view_.steps, (Steps{"code *", "inside", "code "}));
}

TEST_F(AccessScreenTest, WrongEntryIsLogged) {
  SetStoredCode();
  Press("11111111");
  screen_.Button12Click();
  EXPECT_EQ(testing::ReadAll(ctx_.paths.illegalLog), testing::kTestTimeRecord);
}

// A failure ends the handler at its step: the entry stays as it was.
TEST_F(AccessScreenTest, UnreadableCodeFileGoesToTheErrorBoxAndKeepsTheEntry) {
  std::filesystem::create_directories(ctx_.paths.accessCode);
  Press("12345678");
  view_.steps.clear();
  screen_.Button12Click();
  ASSERT_EQ(view_.steps.size(), 1u);
  EXPECT_EQ(view_.steps[0].rfind("error ", 0), 0u) << view_.steps[0];
  EXPECT_EQ(view_.BoxText(AccessBox::Code), "********");
}

TEST_F(AccessScreenTest, AboutAndHelpKeys) {
  screen_.Button13Click();
  screen_.Button14Click();
  EXPECT_EQ(view_.steps, (Steps{"about", "help"}));
}

struct TellTaleFillCase {
  const char* label;
  bool earlierRun;
  std::string status;
};

class TellTaleFillTest : public AccessScreenTest,
                         public ::testing::WithParamInterface<TellTaleFillCase> {};

// A created log replaces the status box's design text; otherwise the
// phrases follow it.
TEST_P(TellTaleFillTest, StatusBoxTakesThePhrases) {
  if (GetParam().earlierRun) {
    FakeAccessView earlier;
    AccessScreen(earlier, earlier, ctx_).FormCreate();
  }
  Press("12");
  screen_.FormCreate();
  EXPECT_EQ(view_.BoxText(AccessBox::Code), "");
  EXPECT_EQ(view_.BoxText(AccessBox::illegal), "No Illegal Access Informaiton");
  EXPECT_EQ(view_.BoxText(AccessBox::Sysfiles), "Not Verified");
  EXPECT_EQ(view_.BoxText(AccessBox::Status), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, TellTaleFillTest,
    ::testing::Values(TellTaleFillCase{"FirstRun", false,
                                       "Created Illegal Access Log.  Checked Illegal Access "
                                       "Information.  Verified System Files.  "},
                      TellTaleFillCase{"LaterRun", true,
                                       "Status\r\nChecked Illegal Access Information.  "
                                       "Verified System Files.  Verified Vault Contents."}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(AccessScreenTest, TellTaleFailureFillsWhatWasReachedThenShowsTheError) {
  std::filesystem::create_directories(ctx_.paths.illegalLog);
  screen_.FormCreate();
  EXPECT_EQ(view_.BoxText(AccessBox::illegal), "No Previous Attempt");
  EXPECT_EQ(view_.BoxText(AccessBox::Vaultfiles), "Not Verified");
  EXPECT_EQ(view_.BoxText(AccessBox::Status), "Created Illegal Access Log.  ");
  ASSERT_FALSE(view_.steps.empty());
  EXPECT_EQ(view_.steps.back().rfind("error ", 0), 0u) << view_.steps.back();
}

// What an entry opened is the store's only while the inside screen is up:
// the session is wiped and closed again however the screen returns.
TEST_F(AccessScreenTest, SessionIsOpenOnlyWhileTheInsideScreenIsUp) {
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "the inside screen throws" : "the inside screen returns");
    SealSession* held = nullptr;
    view_.insideUp = [&] {
      held = ctx_.seal;
      ASSERT_NE(held, nullptr);
      held->HoldCode(Secret("24682468"));
      if (throws) throw std::runtime_error("the screen broke");
    };
    view_.steps.clear();
    screen_.Button12Click();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(ctx_.seal, nullptr);
    EXPECT_FALSE(held->HasCode());
    EXPECT_FALSE(held->HasKey());
    EXPECT_EQ(view_.steps.back(), throws ? "error the screen broke." : "code ");
  }
}

// The digits typed stand in the entry's guarded memory alone: not in the
// screen's own bytes, where a short std::string would keep them, nor in any
// box of the view, at any step of an entry.
TEST_F(AccessScreenTest, TypedDigitsStayInGuardedMemoryAlone) {
  SetStoredCode();
  const auto expectNowhere = [this](const char* when) {
    SCOPED_TRACE(when);
    const std::string_view own(reinterpret_cast<const char*>(&screen_), sizeof screen_);
    EXPECT_EQ(own.find("1234"), std::string_view::npos);
    EXPECT_EQ(own.find("5678"), std::string_view::npos);
    for (const auto& [box, text] : view_.boxes) EXPECT_EQ(text.find("1234"), std::string::npos);
    for (const std::string& step : view_.steps) EXPECT_EQ(step.find("1234"), std::string::npos);
  };
  Press("12345678");
  expectNowhere("typed");
  bool sawInside = false;
  view_.insideUp = [&] {
    sawInside = ctx_.seal != nullptr && ctx_.seal->HasCode();
    expectNowhere("inside, with the code held");
  };
  screen_.Button12Click();
  EXPECT_TRUE(sawInside);
  expectNowhere("after");
}

TEST_F(AccessScreenTest, DeniedEntryClosesTheSessionToo) {
  SetStoredCode();
  Press("11111111");
  screen_.Button12Click();
  EXPECT_EQ(ctx_.seal, nullptr);
}

class RecoveryKeyTest : public AccessScreenTest {
 protected:
  // A code set, sealing turned on with it, and the recovery key shown then.
  std::string TurnOnSealing() {
    ctx_.sealKdf = KdfLimits::Minimum();
    SetStoredCode();
    SealSession session;
    ctx_.seal = &session;
    EXPECT_EQ(CheckEntry(ctx_, Secret("12345678")), EntryResult::Granted);
    std::string key = std::string(TurnSealingOn(ctx_, session).View());
    ctx_.seal = nullptr;
    return key;
  }
};

TEST_F(RecoveryKeyTest, MenuHoldsTheOneItemAndACancelDoesNothing) {
  screen_.ContextMenu();
  view_.menuChoice = 0;
  screen_.ContextMenu();
  EXPECT_EQ(view_.steps,
            (Steps{"menu [Enter the Recovery Key...]", "menu [Enter the Recovery Key...]",
                   "recovery box", "cancel", "code "}));
}

TEST_F(RecoveryKeyTest, RightKeyOpensTheInsideScreenWithTheVaultKey) {
  const std::string key = TurnOnSealing();
  Press("12");
  bool hadKey = false;
  view_.insideUp = [&] { hadKey = ctx_.seal != nullptr && ctx_.seal->HasKey(); };
  view_.recoveryKeys = {key};
  screen_.RecoveryKeyClick();
  EXPECT_EQ(view_.steps,
            (Steps{"code *", "code **", "recovery box", "OK", "inside, new code first", "code "}));
  EXPECT_TRUE(hadKey);
  EXPECT_EQ(ctx_.seal, nullptr);
}

// A wrong key is a wrong entry: the same notice, logged; but the box stays
// up for the key to be put right, and the right one then opens.
TEST_F(RecoveryKeyTest, WrongKeyIsAWrongEntryAndTheBoxStaysUp) {
  const std::string key = TurnOnSealing();
  std::string wrong = key;
  wrong.back() = wrong.back() == 'A' ? 'B' : 'A';
  view_.recoveryKeys = {wrong};
  screen_.RecoveryKeyClick();
  EXPECT_EQ(view_.steps, (Steps{"recovery box", "OK", "notice ERROR: ACCESS CODE INCORRECT!",
                                "cancel", "code "}));
  EXPECT_EQ(testing::ReadAll(ctx_.paths.illegalLog), "11/14/23  10:13:20 pm\r\n");
  EXPECT_EQ(ctx_.seal, nullptr);
  view_.steps.clear();
  view_.recoveryKeys = {wrong, key};
  screen_.RecoveryKeyClick();
  EXPECT_EQ(view_.steps, (Steps{"recovery box", "OK", "notice ERROR: ACCESS CODE INCORRECT!", "OK",
                                "inside, new code first", "code "}));
}

}  // namespace
}  // namespace tresoria
