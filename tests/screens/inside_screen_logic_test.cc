// The inside screen's handlers over a fake view: no widgets, a real store
// on a temporary directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <vector>

#include "screens/inside_screen.h"
#include "store/base/io_error.h"
#include "store/index/vault_index.h"
#include "store/vault/access_code.h"
#include "store/vault/sealing.h"
#include "store/vault/tell_tale.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"

namespace tresoria {
namespace {

// Records every change in order, its boxes' among them, so a test reads
// the handler's steps.
class FakeInsideView : public InsideView, public Boxes {
 public:
  std::map<InsideField, std::string> fields;
  std::vector<std::string> list;
  int selected = -1;
  std::string dialogAnswer;  // empty: the dialog is cancelled
  std::string dialogName;
  bool cancelWork = false;
  std::vector<std::string> steps;

  // The fields the logic read as ordinary text.
  mutable std::vector<InsideField> readAsText;

  std::string FieldText(InsideField f) const override {
    readAsText.push_back(f);
    return Field(f);
  }
  Secret CodeText(InsideField f) const override { return Secret(Field(f)); }
  std::string Field(InsideField f) const {
    auto it = fields.find(f);
    return it == fields.end() ? "" : it->second;
  }
  void SetFieldText(InsideField f, const std::string& text) override {
    fields[f] = text;
    steps.push_back(std::string("set ") + DesignName(f) + " " + text);
  }
  void FocusField(InsideField f) override {
    steps.push_back(std::string("focus ") + DesignName(f));
  }
  void ClearList() override {
    list.clear();
    steps.push_back("clear list");
  }
  void AddListLines(IndexLines lines) override {
    for (size_t i = 0; i < lines.Count(); ++i) list.emplace_back(lines.Line(i));
    steps.push_back("add " + std::to_string(lines.Count()) + " lines");
  }
  int ListCount() const override { return static_cast<int>(list.size()); }
  int SelectedRow() const override { return selected; }
  std::string ListLine(int row) const override { return list.at(row); }
  bool ExecuteOpenDialog() override {
    if (dialogAnswer.empty()) return false;
    dialogName = dialogAnswer;
    return true;
  }
  std::string OpenDialogFileName() const override { return dialogName; }
  void WithProgress(const std::string& fileName,
                    const std::function<void(const ProgressFn&)>& work) override {
    steps.push_back("work on " + fileName);
    work([this](uint64_t, uint64_t) { return !cancelWork; });
  }
  void CloseScreen() override { steps.push_back("close"); }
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
  void ShowSealing() override { steps.push_back("sealing"); }
  void ShowVaultFiles(const VaultFiles& files) override {
    std::string shown = files.sealingOn ? "files, sealing on" : "files, sealing off";
    for (const VaultFileRow& row : files.rows) shown += " [" + row.name + ": " + row.state + "]";
    steps.push_back(shown);
  }

  int menuChoice = kNoMenuItem;
};

using Steps = std::vector<std::string>;
using Lines = std::vector<std::string>;

class InsideScreenTest : public testing::StoreTest {
 protected:
  InsideScreenTest() {
    PrepareStoreDir(ctx_);
    EnsureIndex(ctx_);
    file_ = dir_ / "letter.txt";
    testing::WriteAll(file_, "plain");
  }

  Lines Index() {
    Lines lines;
    LoadIndex(ctx_, [&](const std::string& l) { lines.push_back(l); });
    return lines;
  }

  std::string file_;
  FakeInsideView view_;
  InsideScreen screen_{view_, view_, ctx_};
};

TEST_F(InsideScreenTest, AddLocksThenClearsNotifiesAndRefreshes) {
  view_.fields[InsideField::addthisfilename] = file_;
  screen_.Button3Click();
  EXPECT_EQ(view_.steps,
            (Steps{"work on " + file_, "set addthisfilename ",
                   "notice Added File: File Added to the Vault!", "clear list", "add 1 lines"}));
  EXPECT_EQ(view_.list, Lines{file_});
  EXPECT_NE(testing::ReadAll(file_), "plain");
}

// An index spoilt into millions of lines, or into one of huge names, is
// shown up to the list's bounds, and the screen says so.
TEST_F(InsideScreenTest, SpoiltIndexIsShownWithinBounds) {
  struct Case {
    const char* label;
    std::string line;
    size_t count;
    size_t shown;
  };
  const std::string longName(4000, 'n');
  for (const Case& c :
       {Case{"ManyEmptyLines", "", 3 * InsideScreen::kMostShownNames,
             InsideScreen::kMostShownNames},
        Case{"ManyLongNames", longName, 20000, InsideScreen::kMostShownBytes / longName.size()}}) {
    SCOPED_TRACE(c.label);
    {
      std::string text;
      for (size_t i = 0; i < c.count; ++i) text += c.line + "\r\n";
      testing::WriteAll(ctx_.paths.vaultIndex, text);
    }
    view_.steps.clear();
    screen_.RefreshFileList();
    EXPECT_EQ(view_.list.size(), c.shown);
    ASSERT_EQ(view_.steps.size(), 3u);
    EXPECT_EQ(view_.steps[2], "notice Vault Index: Only the first " + std::to_string(c.shown) +
                                  " names in the Vault are shown");
  }
}

// At start the list shows the lines the tell-tale has just read, exact bytes
// and the list's bounds as when it reads them itself.
TEST_F(InsideScreenTest, AtStartTheListShowsWhatTheTellTaleRead) {
  struct Case {
    const char* label;
    std::string index;
    Lines shown;
  };
  const std::string longName(4000, 'n');
  std::string spoilt;
  for (int i = 0; i < 20000; ++i) spoilt += longName + "\r\n";
  const size_t fitting = InsideScreen::kMostShownBytes / longName.size();
  for (const Case& c : {Case{"Lines", file_ + "\r\n/no/such\r\nlone\nfeed\r\n\r\n",
                             Lines{file_, "/no/such", "lone\nfeed", ""}},
                        Case{"Spoilt", spoilt, Lines(fitting, longName)}}) {
    SCOPED_TRACE(c.label);
    testing::WriteAll(ctx_.paths.vaultIndex, c.index);
    TellTaleReport report;
    IndexRead checked = RunTellTale(ctx_, report);
    EXPECT_EQ(report.vaultFiles, "File(s) Missing");
    FakeInsideView view;
    InsideScreen screen(view, view, ctx_);
    screen.FormCreate(std::move(checked));
    EXPECT_EQ(view.list, c.shown);
    EXPECT_EQ(view.steps.back() == "notice Vault Index: Only the first " + std::to_string(fitting) +
                                       " names in the Vault are shown",
              c.shown.size() == fitting);
  }
}

TEST_F(InsideScreenTest, RemoveUnlocksThenRefreshesClearsAndNotifies) {
  ASSERT_EQ(AddToVault(ctx_, file_), AddResult::Added);
  view_.fields[InsideField::removethisfilename] = file_;
  screen_.Button4Click();
  EXPECT_EQ(view_.steps,
            (Steps{"work on " + file_, "clear list", "add 0 lines", "set removethisfilename ",
                   "notice Removed: File Has Been Removed from Vault!"}));
  EXPECT_EQ(testing::ReadAll(file_), "plain");
  EXPECT_TRUE(Index().empty());
}

struct MissingCase {
  const char* label;
  bool add;
  Steps after;  // the steps after the work
};

class MissingFileTest : public InsideScreenTest,
                        public ::testing::WithParamInterface<MissingCase> {};

// A missing file is told and the name stays; the list stands, as no line
// went (see the next test for one that did).
TEST_P(MissingFileTest, NoticeAndNameKept) {
  const std::string gone = dir_ / "gone";
  const InsideField field =
      GetParam().add ? InsideField::addthisfilename : InsideField::removethisfilename;
  view_.fields[field] = gone;
  GetParam().add ? screen_.Button3Click() : screen_.Button4Click();
  Steps expected{"work on " + gone};
  expected.insert(expected.end(), GetParam().after.begin(), GetParam().after.end());
  EXPECT_EQ(view_.steps, expected);
  EXPECT_EQ(view_.FieldText(field), gone);
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, MissingFileTest,
    ::testing::Values(MissingCase{"Add", true, {"notice Error!: File Does Not Exist!"}},
                      MissingCase{"Remove", false, {"notice Error: File Does Not Exist!"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(InsideScreenTest, RemovingAListedGoneFileTakesItOffTheList) {
  ASSERT_EQ(AddToVault(ctx_, file_), AddResult::Added);
  screen_.RefreshFileList();
  ASSERT_EQ(view_.list, Lines{file_});
  std::filesystem::remove(file_);
  view_.fields[InsideField::removethisfilename] = file_;
  screen_.Button4Click();
  EXPECT_TRUE(view_.list.empty());
  EXPECT_EQ(view_.steps.back(), "notice Error: File Does Not Exist!");
}

TEST_F(InsideScreenTest, CancelledWorkTellsNothingChangedAndKeepsTheName) {
  view_.fields[InsideField::addthisfilename] = file_;
  view_.cancelWork = true;
  screen_.Button3Click();
  EXPECT_EQ(view_.steps, (Steps{"work on " + file_, "notice Cancelled: Nothing was changed."}));
  EXPECT_EQ(testing::ReadAll(file_), "plain");
  EXPECT_TRUE(Index().empty());
}

struct CodeCase {
  const char* label;
  std::string code;
  std::string verified;
  std::string notice;
};

class ChangeCodeTest : public InsideScreenTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(ChangeCodeTest, NoticeThenBothBoxesCleared) {
  view_.fields[InsideField::New] = GetParam().code;
  view_.fields[InsideField::NewVerified] = GetParam().verified;
  screen_.Button1Click();
  EXPECT_EQ(view_.steps, (Steps{GetParam().notice, "set New ", "set NewVerified "}));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ChangeCodeTest,
    ::testing::Values(
        CodeCase{"Matching", "12345678", "12345678",
                 "notice Update Complete: Your Access Code is Updated!"},
        CodeCase{"NotVerified", "12345678", "12345679",
                 "notice Verification Error: Your Access Code MUST be 8 DIGITS and verify "
                 "correctly"},
        CodeCase{"TooShort", "1234567", "1234567",
                 "notice Verification Error: Your Access Code MUST be 8 DIGITS and verify "
                 "correctly"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(InsideScreenTest, ChangedCodeOpensTheVault) {
  view_.fields[InsideField::New] = "24682468";
  view_.fields[InsideField::NewVerified] = "24682468";
  screen_.Button1Click();
  EXPECT_EQ(CheckEntry(ctx_, Secret("24682468")), EntryResult::Granted);
}

// A new code goes from its boxes into Secrets only: never read as a
// std::string, whatever the outcome.
TEST_P(ChangeCodeTest, TheCodesAreNeverReadAsText) {
  view_.fields[InsideField::New] = GetParam().code;
  view_.fields[InsideField::NewVerified] = GetParam().verified;
  screen_.Button1Click();
  EXPECT_EQ(view_.readAsText, std::vector<InsideField>{});
}

TEST_F(InsideScreenTest, DoubleClickCopiesTheSelectedLineOrDoesNothing) {
  view_.list = {"a", "caf\xe9"};
  view_.selected = 1;
  screen_.removeitemdisplay();
  EXPECT_EQ(view_.FieldText(InsideField::removethisfilename), "caf\xe9");
  view_.selected = -1;
  view_.steps.clear();
  screen_.removeitemdisplay();
  EXPECT_EQ(view_.steps, Steps{});
  EXPECT_EQ(view_.FieldText(InsideField::removethisfilename), "caf\xe9");
}

// The list is cleared only once the index has opened, and keeps its lines
// when it cannot.
TEST_F(InsideScreenTest, RefreshThatCannotOpenTheIndexLeavesTheList) {
  view_.list = {"old"};
  std::filesystem::remove(ctx_.paths.vaultIndex);
  EXPECT_THROW(screen_.RefreshFileList(), IoError);
  EXPECT_EQ(view_.list, Lines{"old"});
}

TEST_F(InsideScreenTest, CreationFillsTheNameAndLoadsTheIndexWithoutClearing) {
  testing::WriteAll(ctx_.paths.vaultIndex, "x\r\ny\r\n");
  view_.dialogName = "/chosen";
  screen_.FormCreate();
  EXPECT_EQ(view_.steps, (Steps{"set addthisfilename /chosen", "add 2 lines"}));
  EXPECT_EQ(view_.list, (Lines{"x", "y"}));
}

TEST_F(InsideScreenTest, CreationMakesAMissingIndexAndListsNothing) {
  std::filesystem::remove(ctx_.paths.vaultIndex);
  screen_.FormCreate();
  EXPECT_EQ(view_.steps, Steps{"set addthisfilename "});
  EXPECT_TRUE(std::filesystem::is_regular_file(ctx_.paths.vaultIndex));
}

TEST_F(InsideScreenTest, BrowseTakesTheChosenNameAndKeepsItOnCancel) {
  view_.dialogAnswer = "/picked";
  screen_.Button2Click();
  EXPECT_EQ(view_.FieldText(InsideField::addthisfilename), "/picked");
  view_.dialogAnswer.clear();
  view_.fields[InsideField::addthisfilename] = "typed";
  screen_.Button2Click();
  EXPECT_EQ(view_.FieldText(InsideField::addthisfilename), "/picked");
}

TEST_F(InsideScreenTest, ClearLogEmptiesItThenNotifies) {
  testing::WriteAll(ctx_.paths.illegalLog, testing::kTestTimeRecord);
  screen_.Button5Click();
  EXPECT_EQ(view_.steps, Steps{"notice Cleared Log: Illegal Access Log is Cleared!"});
  EXPECT_EQ(std::filesystem::file_size(ctx_.paths.illegalLog), 0u);
}

TEST_F(InsideScreenTest, LockKeyClosesTheScreen) {
  screen_.Button6Click();
  EXPECT_EQ(view_.steps, Steps{"close"});
}

// After the recovery key: the focus in the first code box, then the notice
// that says why.
TEST_F(InsideScreenTest, NewCodeFirstAsksForTheCodeAtOnce) {
  screen_.NewCodeFirst();
  EXPECT_EQ(view_.steps,
            (Steps{"focus New", std::string("notice New Access Code: ") + kNewCodeText}));
}

class SealingMenuTest : public InsideScreenTest {
 protected:
  SealingMenuTest() { ctx_.sealKdf = KdfLimits::Minimum(); }

  void SetStoredCode() {
    ASSERT_EQ(SetCode(ctx_, Secret("12345678"), Secret("12345678")), SetCodeResult::Updated);
  }
  // As an entry with the code and "Seal" on the Sealing screen leave it.
  void TurnOnSealing() {
    SetStoredCode();
    ctx_.seal = &session_;
    ASSERT_EQ(CheckEntry(ctx_, Secret("12345678")), EntryResult::Granted);
    TurnSealingOn(ctx_, session_);
  }
  // The menu shown, then the steps of the item chosen.
  Steps Choose(int item) {
    view_.steps.clear();
    view_.menuChoice = item;
    screen_.ContextMenu();
    return view_.steps;
  }

  SealSession session_;
};

const char kOffMenu[] = "menu [Seal Files with the Access Code...] [Files in the Vault...]";
const char kOnMenu[] =
    "menu [Stop Sealing] [Seal the Files Already in the Vault] [Files in the Vault...]";

TEST_F(SealingMenuTest, WithoutACodeTheItemIsDisabledAndSaysWhy) {
  EXPECT_EQ(Choose(0),
            Steps{"menu [disabled Seal Files with the Access Code... (set an access code first)] "
                  "[Files in the Vault...]"});
}

// Enabled whatever the sealing state, last in either menu.
TEST_F(SealingMenuTest, TheFilesItemListsTheVaultWithSealingOffOrOn) {
  ASSERT_EQ(AddToVault(ctx_, file_), AddResult::Added);
  EXPECT_EQ(Choose(1),
            (Steps{"menu [disabled Seal Files with the Access Code... (set an access code first)] "
                   "[Files in the Vault...]",
                   "files, sealing off [" + file_ + ": shifted]"}));
  TurnOnSealing();
  EXPECT_EQ(Choose(2), (Steps{kOnMenu, "files, sealing on [" + file_ + ": shifted]"}));
}

TEST_F(SealingMenuTest, WithACodeTheItemOpensTheSealingScreen) {
  SetStoredCode();
  EXPECT_EQ(Choose(kNoMenuItem), Steps{kOffMenu});
  EXPECT_EQ(Choose(0), (Steps{kOffMenu, "sealing"}));
}

TEST_F(SealingMenuTest, StopSealingTurnsItOffAndTheFirstItemComesBack) {
  TurnOnSealing();
  EXPECT_EQ(Choose(0), (Steps{kOnMenu,
                              "notice Sealing Stopped: Files added from now on are "
                              "shifted again; sealed files stay sealed until taken out."}));
  EXPECT_FALSE(ReadSealingState(ctx_).on);
  EXPECT_EQ(Choose(kNoMenuItem), Steps{kOffMenu});
}

TEST_F(SealingMenuTest, SealingTheVaultWorksOnEachFileThenReloadsTheList) {
  ASSERT_EQ(AddToVault(ctx_, file_), AddResult::Added);
  const std::string shifted = testing::ReadAll(file_);
  TurnOnSealing();
  EXPECT_EQ(Choose(1), (Steps{kOnMenu, "work on " + file_, "clear list", "add 1 lines",
                              "notice Sealed Files: 1 file sealed."}));
  EXPECT_NE(testing::ReadAll(file_), shifted);
  ASSERT_EQ(RemoveFromVault(ctx_, file_), RemoveResult::Removed);
  EXPECT_EQ(testing::ReadAll(file_), "plain");
}

TEST_F(SealingMenuTest, CancelledPassSaysSoAndLeavesTheFileShifted) {
  ASSERT_EQ(AddToVault(ctx_, file_), AddResult::Added);
  const std::string shifted = testing::ReadAll(file_);
  TurnOnSealing();
  view_.cancelWork = true;
  EXPECT_EQ(
      Choose(1),
      (Steps{kOnMenu, "work on " + file_, "clear list", "add 1 lines",
             "notice Cancelled: 0 files sealed before the Cancel; the others stay shifted."}));
  EXPECT_EQ(testing::ReadAll(file_), shifted);
}

}  // namespace
}  // namespace tresoria
