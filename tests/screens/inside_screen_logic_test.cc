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
#include "store/vault/gather.h"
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
  // Looked up through Field, so a field no test has set reads as empty text and is not added to
  // the map.
  std::map<InsideField, std::string> fields;
  std::vector<std::string> list;
  // -1 stands for no selected row. SelectedRow hands it back unchanged.
  int selected = -1;
  std::string dialogAnswer;  // empty: the dialog is cancelled
  // Set only when a single-file dialog is accepted, so a cancelled dialog leaves the last accepted
  // name here. The browse test expects the field to show that old name after a cancel.
  std::string dialogName;
  // The progress callback given to the work returns !cancelWork. When this is true, the work's
  // first progress report asks it to stop.
  bool cancelWork = false;
  // One text line per call the screen makes, in call order. Tests compare whole sequences, so both
  // the order and the exact wording of each line matter.
  std::vector<std::string> steps;

  // The fields the logic read as ordinary text.
  mutable std::vector<InsideField> readAsText;

  // Each plain-text read is recorded before the value is returned. That record lets
  // TheCodesAreNeverReadAsText show that code boxes are read only through CodeText. Tests that
  // call this to check a field add to the record too.
  std::string FieldText(InsideField f) const override {
    readAsText.push_back(f);
    return Field(f);
  }
  // Reads through here are not recorded, so a handler that reads codes only as Secrets leaves
  // readAsText empty.
  Secret CodeText(InsideField f) const override { return Secret(Field(f)); }
  // A lookup with no recording, shared by both read paths.
  std::string Field(InsideField f) const {
    auto it = fields.find(f);
    return it == fields.end() ? "" : it->second;
  }
  // Clearing a field shows up as the design name followed by a trailing space, for example "set
  // addthisfilename ".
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
  // Copies every line and logs the count once per call. A refresh therefore appears as "clear
  // list" followed by "add N lines", including "add 0 lines".
  void AddListLines(IndexLines lines) override {
    for (size_t i = 0; i < lines.Count(); ++i) list.emplace_back(lines.Line(i));
    steps.push_back("add " + std::to_string(lines.Count()) + " lines");
  }
  int ListCount() const override { return static_cast<int>(list.size()); }
  int SelectedRow() const override { return selected; }
  // at() throws std::out_of_range for a row outside the list instead of reading past its end.
  std::string ListLine(int row) const override { return list.at(row); }
  // A non-empty dialogAnswers takes the several-files path. Otherwise dialogNames is cleared so
  // OpenDialogFileNames falls back to the single name. An empty dialogAnswer returns false and
  // leaves dialogName as it was.
  bool ExecuteOpenDialog() override {
    if (!dialogAnswers.empty()) return ExecuteOpenDialogMany();
    dialogNames.clear();
    if (dialogAnswer.empty()) return false;
    dialogName = dialogAnswer;
    return true;
  }
  std::string OpenDialogFileName() const override { return dialogName; }
  // Runs the work at once, on the caller's stack. The progress function ignores both counts and
  // only reports whether to go on.
  void WithProgress(const std::string& fileName,
                    const std::function<void(const ProgressFn&)>& work) override {
    steps.push_back("work on " + fileName);
    work([this](uint64_t, uint64_t) { return !cancelWork; });
  }
  void CloseScreen() override { steps.push_back("close"); }
  // Logged as "notice <caption>: <text>". The expected steps below depend on this exact format.
  void ShowNotice(const std::string& text, const std::string& caption) override {
    steps.push_back("notice " + caption + ": " + text);
  }
  void ShowError(const std::string& text) override { steps.push_back("error " + text); }
  // Each item is logged in menu order, and disabled ones are marked inside their brackets. The
  // returned index is whatever menuChoice holds, whether or not that item is enabled.
  int ShowMenu(const Menu& menu) override {
    std::string shown = "menu";
    for (const MenuItem& item : menu)
      shown += (item.enabled ? " [" : " [disabled ") + item.text + "]";
    steps.push_back(shown);
    return menuChoice;
  }
  void ShowSealing() override { steps.push_back("sealing"); }
  // Each row is logged as its name and state, after whether sealing is on.
  void ShowVaultFiles(const VaultFiles& files) override {
    std::string shown = files.sealingOn ? "files, sealing on" : "files, sealing off";
    for (const VaultFileRow& row : files.rows) shown += " [" + row.name + ": " + row.state + "]";
    steps.push_back(shown);
  }

  // By default no item is picked, so a test that does not set this sees only the menu.
  int menuChoice = kNoMenuItem;

  // Many files at once.
  std::vector<std::string> dialogAnswers;  // several chosen, in place of dialogAnswer
  // Filled by the several-files path and cleared by the single path, so OpenDialogFileNames always
  // matches the last dialog shown.
  std::vector<std::string> dialogNames;
  std::vector<int> selectedRows;
  // -1 stands for no current row, which ListEnter treats as nothing to do.
  int current = -1;
  // Cancel by default, so a test that does not choose a key sees the offer end at the box.
  BatchChoice batchAnswer = BatchChoice::kCancel;
  // When false, the batch mode is logged but the work never runs. A test can then check which box
  // was asked for without changing any file.
  bool runBatch = true;
  // The batch asks to cancel at its first report on the file counted from 0.
  size_t cancelAt = SIZE_MAX;
  std::vector<std::string> progressLines;  // each new line the box would show

  // front() needs at least one answer. ExecuteOpenDialog calls this only when dialogAnswers is not
  // empty.
  bool ExecuteOpenDialogMany() {
    dialogNames = dialogAnswers;
    dialogName = dialogAnswers.front();
    return true;
  }
  std::vector<std::string> OpenDialogFileNames() const override {
    return dialogNames.empty() ? std::vector<std::string>{dialogName} : dialogNames;
  }
  std::vector<int> SelectedRows() const override { return selectedRows; }
  int CurrentRow() const override { return current; }
  // Logs caption, text and every key label in the order the box lists them, then answers with
  // batchAnswer.
  BatchChoice AskBatch(const BatchBox& box) override {
    std::string keys;
    for (BatchChoice key : box.keys) keys += std::string(" [") + BatchKeyText(key) + "]";
    steps.push_back("ask " + box.caption + ": " + box.text + keys);
    return batchAnswer;
  }
  // A progress line is kept only when it differs from the last one kept, so repeated reports on
  // one file add a single line. The callback returns false exactly when the report's index equals
  // cancelAt.
  void WithBatchProgress(bool adding, bool atOnce,
                         const std::function<void(const BatchProgressFn&)>& work) override {
    steps.push_back(std::string(adding ? "batch adding" : "batch removing") +
                    (atOnce ? " at once" : ""));
    if (!runBatch) return;
    work([this, adding](const BatchProgress& at) {
      const std::string line = BatchProgressText(adding, at);
      if (progressLines.empty() || progressLines.back() != line) progressLines.push_back(line);
      return at.at != cancelAt;
    });
  }
  // Lines are joined with " | ", so a summary with no lines is just its caption and head.
  void ShowSummary(const std::string& caption, const std::string& head,
                   const std::vector<std::string>& lines) override {
    std::string shown = "summary " + caption + ": " + head;
    for (const std::string& line : lines) shown += " | " + line;
    steps.push_back(shown);
  }
};

using Steps = std::vector<std::string>;
using Lines = std::vector<std::string>;

class InsideScreenTest : public testing::StoreTest {
 protected:
  // Each test starts with a prepared store, an existing index and letter.txt holding "plain".
  // Tests compare the file against "plain" to tell whether it is locked.
  InsideScreenTest() {
    PrepareStoreDir(ctx_);
    EnsureIndex(ctx_);
    file_ = dir_ / "letter.txt";
    testing::WriteAll(file_, "plain");
  }

  // Reads the index through LoadIndex rather than the view, so a test checks the store itself and
  // not only what was shown.
  Lines Index() {
    Lines lines;
    LoadIndex(ctx_, [&](const std::string& l) { lines.push_back(l); });
    return lines;
  }

  std::string file_;
  FakeInsideView view_;
  // Members are built in declaration order, so view_ exists before the screen takes it both as its
  // view and as its boxes.
  InsideScreen screen_{view_, view_, ctx_};
};

// Order for an add: the work, then the field cleared, then the notice, then the list reloaded. The
// file's bytes change, and the name comes back as the list's one line.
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
  // ManyEmptyLines writes three times the name bound, so only the count bound applies.
  // ManyLongNames hits the byte bound first: kMostShownBytes / 4000 names fit.
  for (const Case& c :
       {Case{"ManyEmptyLines", "", 3 * InsideScreen::kMostShownNames,
             InsideScreen::kMostShownNames},
        Case{"ManyLongNames", longName, 20000, InsideScreen::kMostShownBytes / longName.size()}}) {
    SCOPED_TRACE(c.label);
    {
      std::string text;
      // Each line ends in CR LF, the separator the index reader splits on.
      for (size_t i = 0; i < c.count; ++i) text += c.line + "\r\n";
      testing::WriteAll(ctx_.paths.vaultIndex, text);
    }
    // Cleared so the refresh's own steps can be counted: clear, add, then the bounds notice.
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
  // Only CR LF ends a line. The lone LF stays inside "lone\nfeed", and the final CR LF after an
  // empty line gives "" as a fourth line.
  for (const Case& c : {Case{"Lines", file_ + "\r\n/no/such\r\nlone\nfeed\r\n\r\n",
                             Lines{file_, "/no/such", "lone\nfeed", ""}},
                        Case{"Spoilt", spoilt, Lines(fitting, longName)}}) {
    SCOPED_TRACE(c.label);
    testing::WriteAll(ctx_.paths.vaultIndex, c.index);
    TellTaleReport report;
    // The tell-tale fills the report and hands back its read of the index. The screen is then
    // built from that read, not from a fresh read of the file.
    IndexRead checked = RunTellTale(ctx_, report);
    EXPECT_EQ(report.vaultFiles, "File(s) Missing");
    FakeInsideView view;
    // A fresh view and screen per case keep one case's steps and list out of the next.
    InsideScreen screen(view, view, ctx_);
    screen.FormCreate(std::move(checked));
    EXPECT_EQ(view.list, c.shown);
    // The bounds notice is the last step exactly when the shown count equals the fitting count. In
    // the four-line case it equals neither, so no notice appears.
    EXPECT_EQ(view.steps.back() == "notice Vault Index: Only the first " + std::to_string(fitting) +
                                       " names in the Vault are shown",
              c.shown.size() == fitting);
  }
}

// A removal reloads the list before clearing the field and showing the notice, the reverse of an
// add's order.
TEST_F(InsideScreenTest, RemoveUnlocksThenRefreshesClearsAndNotifies) {
  // The file is added directly, without the screen, so the steps hold only the removal.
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
  // These steps follow "work on <name>". The add and remove captions differ: "Error!" for an add,
  // "Error" for a removal.
  Steps after;  // the steps after the work
};

class MissingFileTest : public InsideScreenTest,
                        public ::testing::WithParamInterface<MissingCase> {};

// A missing file is told and the name stays; the list stands, as no line
// went (see the next test for one that did).
TEST_P(MissingFileTest, NoticeAndNameKept) {
  // This name is never created, so both handlers run into a missing file.
  const std::string gone = dir_ / "gone";
  const InsideField field =
      GetParam().add ? InsideField::addthisfilename : InsideField::removethisfilename;
  view_.fields[field] = gone;
  // The handler to call follows from the same flag that chose the field above.
  GetParam().add ? screen_.Button3Click() : screen_.Button4Click();
  Steps expected{"work on " + gone};
  expected.insert(expected.end(), GetParam().after.begin(), GetParam().after.end());
  EXPECT_EQ(view_.steps, expected);
  // The field still holds the name because neither handler cleared it on failure.
  EXPECT_EQ(view_.FieldText(field), gone);
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, MissingFileTest,
    ::testing::Values(MissingCase{"Add", true, {"notice Error!: File Does Not Exist!"}},
                      MissingCase{"Remove", false, {"notice Error: File Does Not Exist!"}}),
    [](const auto& info) { return std::string(info.param.label); });

// The index still names the file although it is gone from disk. The removal takes its line off and
// still reports the file as missing.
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

// With the work cancelled, there is no field clearing and no list reload. The file stays plain and
// the index stays empty.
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

// The notice comes before both boxes are cleared, for a matching code and for each refusal alike.
TEST_P(ChangeCodeTest, NoticeThenBothBoxesCleared) {
  view_.fields[InsideField::New] = GetParam().code;
  view_.fields[InsideField::NewVerified] = GetParam().verified;
  screen_.Button1Click();
  EXPECT_EQ(view_.steps, (Steps{GetParam().notice, "set New ", "set NewVerified "}));
}

// TooShort has 7 digits that match each other, so length alone gets it refused.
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

// A code set through the screen is the one CheckEntry then grants.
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
  // An empty record means neither code box was read through FieldText, whichever case ran.
  EXPECT_EQ(view_.readAsText, std::vector<InsideField>{});
}

// A line whose bytes are not UTF-8 is copied into the field byte for byte. With no row selected
// (-1), nothing is logged and the field keeps its old text.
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
  // The index file is removed, so the refresh throws IoError before clearing, and "old" stays in
  // the list.
  view_.list = {"old"};
  std::filesystem::remove(ctx_.paths.vaultIndex);
  EXPECT_THROW(screen_.RefreshFileList(), IoError);
  EXPECT_EQ(view_.list, Lines{"old"});
}

// Creation with no tell-tale read sets the add field from OpenDialogFileName and adds the index's
// lines with no "clear list" step first.
TEST_F(InsideScreenTest, CreationFillsTheNameAndLoadsTheIndexWithoutClearing) {
  testing::WriteAll(ctx_.paths.vaultIndex, "x\r\ny\r\n");
  view_.dialogName = "/chosen";
  screen_.FormCreate();
  EXPECT_EQ(view_.steps, (Steps{"set addthisfilename /chosen", "add 2 lines"}));
  EXPECT_EQ(view_.list, (Lines{"x", "y"}));
}

// A missing index is created as an empty regular file. The only step logged is the field being set
// to the empty dialog name.
TEST_F(InsideScreenTest, CreationMakesAMissingIndexAndListsNothing) {
  std::filesystem::remove(ctx_.paths.vaultIndex);
  screen_.FormCreate();
  EXPECT_EQ(view_.steps, Steps{"set addthisfilename "});
  EXPECT_TRUE(std::filesystem::is_regular_file(ctx_.paths.vaultIndex));
}

// The second click cancels, and the field ends as "/picked", not "typed". The handler writes
// OpenDialogFileName even on a cancel, and that still holds the last accepted name.
TEST_F(InsideScreenTest, BrowseTakesTheChosenNameAndKeepsItOnCancel) {
  view_.dialogAnswer = "/picked";
  screen_.Button2Click();
  EXPECT_EQ(view_.FieldText(InsideField::addthisfilename), "/picked");
  view_.dialogAnswer.clear();
  view_.fields[InsideField::addthisfilename] = "typed";
  screen_.Button2Click();
  EXPECT_EQ(view_.FieldText(InsideField::addthisfilename), "/picked");
}

// The log starts with one record, and the clear leaves a file of zero bytes, not a missing one.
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
  // The minimum key-derivation limits apply to every sealing test in this fixture.
  SealingMenuTest() { ctx_.sealKdf = KdfLimits::Minimum(); }

  // ASSERT_ inside a void helper returns from the helper only, so each caller runs on even if it
  // fails.
  void SetStoredCode() {
    ASSERT_EQ(SetCode(ctx_, Secret("12345678"), Secret("12345678")), SetCodeResult::Updated);
  }
  // As an entry with the code and "Seal" on the Sealing screen leave it.
  void TurnOnSealing() {
    SetStoredCode();
    // The context points at session_ before the entry check, and TurnSealingOn then uses that same
    // session.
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

  // A fixture member, so it outlives every call that ctx_.seal points it into.
  SealSession session_;
};

// Nothing is selected in the list unless a test selects it.
const std::string kNoSelection =
    " [disabled Remove the Selected Files From the Vault (select files in the list first)]";
// With sealing off and a code set: the sealing item, then Files, then the disabled removal item.
const std::string kOffMenu =
    "menu [Seal Files with the Access Code...] [Files in the Vault...]" + kNoSelection;
// With sealing on, the first item becomes Stop Sealing, and the seal-all item pushes Files to
// index 2.
const std::string kOnMenu =
    "menu [Stop Sealing] [Seal the Files Already in the Vault] [Files in the Vault...]" +
    kNoSelection;

// With no code stored, item 0 is disabled. Choosing it logs only the menu and runs nothing.
TEST_F(SealingMenuTest, WithoutACodeTheItemIsDisabledAndSaysWhy) {
  EXPECT_EQ(Choose(0),
            Steps{"menu [disabled Seal Files with the Access Code... (set an access code first)] "
                  "[Files in the Vault...]" +
                  kNoSelection});
}

// Enabled whatever the sealing state, last in either menu.
TEST_F(SealingMenuTest, TheFilesItemListsTheVaultWithSealingOffOrOn) {
  ASSERT_EQ(AddToVault(ctx_, file_), AddResult::Added);
  // Without a code, Files is item 1. The file added before sealing shows as "shifted".
  EXPECT_EQ(Choose(1),
            (Steps{"menu [disabled Seal Files with the Access Code... (set an access code first)] "
                   "[Files in the Vault...]" +
                       kNoSelection,
                   "files, sealing off [" + file_ + ": shifted]"}));
  TurnOnSealing();
  // With sealing on, Files is item 2. The file added before sealing still shows as "shifted".
  EXPECT_EQ(Choose(2), (Steps{kOnMenu, "files, sealing on [" + file_ + ": shifted]"}));
}

TEST_F(SealingMenuTest, WithACodeTheItemOpensTheSealingScreen) {
  SetStoredCode();
  // kNoMenuItem shows the menu and runs nothing.
  EXPECT_EQ(Choose(kNoMenuItem), Steps{kOffMenu});
  EXPECT_EQ(Choose(0), (Steps{kOffMenu, "sealing"}));
}

TEST_F(SealingMenuTest, StopSealingTurnsItOffAndTheFirstItemComesBack) {
  TurnOnSealing();
  // Item 0 in the sealing-on menu is Stop Sealing. After it, the stored state is off and the off
  // menu returns.
  EXPECT_EQ(Choose(0), (Steps{kOnMenu,
                              "notice Sealing Stopped: Files added from now on are "
                              "shifted again; sealed files stay sealed until taken out."}));
  EXPECT_FALSE(ReadSealingState(ctx_).on);
  EXPECT_EQ(Choose(kNoMenuItem), Steps{kOffMenu});
}

// The pass works on each listed file, reloads the list, then counts the files sealed. Removing the
// file afterwards still gives back "plain".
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
  // Cancelling at the first report seals nothing. The list is still reloaded, and the notice
  // counts 0.
  view_.cancelWork = true;
  EXPECT_EQ(
      Choose(1),
      (Steps{kOnMenu, "work on " + file_, "clear list", "add 1 lines",
             "notice Cancelled: 0 files sealed before the Cancel; the others stay shifted."}));
  EXPECT_EQ(testing::ReadAll(file_), shifted);
}

// Many files at once, over the real gathering and batch.
class BatchTest : public InsideScreenTest {
 protected:
  // Files of `size` bytes each, named n0.txt, n1.txt, ... under `folder`.
  std::vector<std::string> MakeFiles(size_t count, size_t size = 4,
                                     const std::string& folder = "") {
    // File i holds size copies of the letter 'a' + i % 26, so Locked can rebuild each plain
    // content from its position alone.
    std::vector<std::string> names;
    if (!folder.empty()) std::filesystem::create_directories(dir_ / folder);
    for (size_t i = 0; i < count; ++i) {
      const std::string name =
          dir_ / ((folder.empty() ? "" : folder + "/") + "n" + std::to_string(i) + ".txt");
      testing::WriteAll(name, std::string(size, static_cast<char>('a' + i % 26)));
      names.push_back(name);
    }
    return names;
  }
  // Each file plain (as written) or locked, and the index listing exactly
  // the locked ones, in the order given.
  std::vector<std::string> Locked(const std::vector<std::string>& names, size_t size = 4) {
    // A file whose bytes differ from its plain content counts as locked. The size check holds
    // because locking keeps a file's length, as the checks here expect.
    std::vector<std::string> locked;
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string plain(size, static_cast<char>('a' + i % 26));
      const std::string now = testing::ReadAll(names[i]);
      EXPECT_EQ(now.size(), size) << names[i];
      if (now != plain) locked.push_back(names[i]);
    }
    // The index must list exactly the locked files, in the same order as the names given.
    EXPECT_EQ(Index(), locked);
    return locked;
  }
  // Searches from the end, so the most recent summary wins.
  std::string Summary() const {
    for (auto it = view_.steps.rbegin(); it != view_.steps.rend(); ++it) {
      if (it->rfind("summary ", 0) == 0) return *it;
    }
    return "";
  }
};

TEST_F(BatchTest, OfferedFilesAreAskedForThenAddedInOneBatchAndListed) {
  // 7 files of 512 bytes make 3584 bytes, shown as "3.5 KB" (3584 / 1024). The box names the first
  // five and then "and 2 more."
  const std::vector<std::string> names = MakeFiles(7, 512);
  view_.batchAnswer = BatchChoice::kAdd;
  screen_.OfferNames(names);
  EXPECT_EQ(view_.steps, (Steps{"ask Add to the Vault: 7 files to add, 3.5 KB in all:\r\n" +
                                    names[0] + "\r\n" + names[1] + "\r\n" + names[2] + "\r\n" +
                                    names[3] + "\r\n" + names[4] + "\r\nand 2 more. [Add] [Cancel]",
                                "batch adding", "clear list", "add 7 lines",
                                "summary Added Files: 7 files added to the Vault."}));
  EXPECT_EQ(view_.list, names);
  EXPECT_EQ(Locked(names, 512), names);
  // Progress counts from 1: the first line is "1 of 7" and the last is "7 of 7".
  EXPECT_EQ(view_.progressLines.front(), "Adding 1 of 7: " + names[0]);
  EXPECT_EQ(view_.progressLines.back(), "Adding 7 of 7: " + names[6]);
}

TEST_F(BatchTest, CancelInTheBoxChangesNothing) {
  const std::vector<std::string> names = MakeFiles(2);
  // batchAnswer keeps its kCancel default, so only the box is logged. 2 files of 4 bytes read "8
  // bytes".
  screen_.OfferNames(names);
  ASSERT_EQ(view_.steps.size(), 1u);
  EXPECT_EQ(view_.steps[0].rfind("ask Add to the Vault: 2 files to add, 8 bytes in all:", 0), 0u);
  EXPECT_TRUE(Locked(names).empty());
}

// The summary names each file that could not be, with its reason: refused
// when gathered, or failing in the batch (a read-only file, refused as one
// add refuses it, whoever runs the test).
TEST_F(BatchTest, SummaryNamesEachFailureWithItsReason) {
  // names[1] gets read access only, for owner, group and others.
  std::vector<std::string> names = MakeFiles(3);
  std::filesystem::permissions(names[1], std::filesystem::perms::owner_read |
                                             std::filesystem::perms::group_read |
                                             std::filesystem::perms::others_read);
  const std::string gone = dir_ / "gone.txt";
  // Four names are given. gone.txt never exists.
  const std::vector<std::string> given{names[0], names[1], gone, names[2]};
  const Gathered gathered = GatherNames(ctx_, given, {"http://example.org/x"});
  // Each refused when gathered, the read-only one at the latest in the batch.
  std::string lines;
  bool readOnlyRefused = false;
  for (const BatchFailure& refused : gathered.refused) {
    lines += " | " + refused.name + ": " + refused.reason;
    readOnlyRefused = readOnlyRefused || refused.name == names[1];
  }
  if (!readOnlyRefused) lines += " | " + names[1] + ": File access denied.";
  view_.batchAnswer = BatchChoice::kAdd;
  screen_.OfferNames(given, {"http://example.org/x"});
  // With 4 names given and 2 added, the third entry among the 3 that could not be comes from the
  // one entry passed in the second list.
  EXPECT_EQ(Summary(), "summary Added Files: 2 files added to the Vault; 3 could not be:" + lines);
  EXPECT_EQ(Locked(names), (Lines{names[0], names[2]}));
  // The box names how many were refused, then the first refused name with its reason.
  EXPECT_NE(view_.steps[0].find(std::to_string(gathered.refused.size()) +
                                " files that cannot be added:\r\n" + gathered.refused[0].name +
                                ": " + gathered.refused[0].reason),
            std::string::npos);
}

TEST_F(BatchTest, NothingToAddIsToldWithoutABox) {
  const std::string gone = dir_ / "gone.txt";
  const Gathered gathered = GatherNames(ctx_, {gone});
  ASSERT_EQ(gathered.refused.size(), 1u);
  // When every name is refused, the summary comes at once and no box is asked.
  screen_.OfferNames({gone});
  EXPECT_EQ(view_.steps,
            (Steps{"summary Added Files: 0 files added to the Vault; 1 could not be: | " +
                   gathered.refused[0].name + ": " + gathered.refused[0].reason}));
}

// Cancel at any file leaves each file wholly plain or wholly locked, the
// index listing exactly the locked ones, and the summary counting them.
TEST_F(BatchTest, CancelInTheMiddleLeavesEachFileWholeAndTheIndexMatching) {
  // A fresh store for each cancel point keeps one round's locked files out of the next.
  for (size_t cancelAt : {size_t{0}, size_t{2}, size_t{4}}) {
    SCOPED_TRACE(cancelAt);
    testing::StoreOnTempDir store;
    StoreContext& ctx = store.ctx;
    const testing::TempDir& dir = store.dir;
    PrepareStoreDir(ctx);
    EnsureIndex(ctx);
    FakeInsideView view;
    InsideScreen screen(view, view, ctx);
    std::vector<std::string> names;
    // c0 to c4 each hold four copies of their own letter.
    for (int i = 0; i < 5; ++i) {
      names.push_back(dir / ("c" + std::to_string(i)));
      testing::WriteAll(names.back(), std::string(4, static_cast<char>('a' + i)));
    }
    view.batchAnswer = BatchChoice::kAdd;
    view.cancelAt = cancelAt;
    screen.OfferNames(names);
    Lines locked, index;
    for (int i = 0; i < 5; ++i) {
      const std::string now = testing::ReadAll(names[i]);
      ASSERT_EQ(now.size(), 4u);
      if (now != std::string(4, static_cast<char>('a' + i))) locked.push_back(names[i]);
    }
    LoadIndex(ctx, [&](const std::string& l) { index.push_back(l); });
    // The index, the shown list and the files on disk must all agree on which files are locked.
    EXPECT_EQ(index, locked);
    EXPECT_EQ(view.list, locked);
    // The file at the cancel point may still finish, so at most cancelAt + 1 files are locked.
    EXPECT_LE(locked.size(), cancelAt + 1);
    const size_t left = 5 - locked.size();
    // For example, 1 locked gives "1 file added ... 4 were left as they were". The counts choose
    // singular or plural separately.
    EXPECT_EQ(view.steps.back(),
              "summary Added Files: " + std::to_string(locked.size()) +
                  (locked.size() == 1 ? " file" : " files") +
                  " added to the Vault before the Cancel; " + std::to_string(left) +
                  (left == 1 ? " was left as it was." : " were left as they were."));
  }
}

// A file of the long-work size brings the progress box up at once.
TEST_F(BatchTest, ALargeFileAsksForTheBoxAtOnce) {
  std::vector<std::string> names = MakeFiles(1);
  const std::string large = dir_ / "large.bin";
  testing::WriteAll(large, "");
  // The file is grown to kLongWorkBytes without writing its contents. The total shown, "64.0 MB",
  // also includes the small file's 4 bytes.
  std::filesystem::resize_file(large, kLongWorkBytes);
  names.push_back(large);
  view_.batchAnswer = BatchChoice::kAdd;
  // The batch is never run, so only the box and the progress mode asked for are checked.
  view_.runBatch = false;
  screen_.OfferNames(names);
  ASSERT_GE(view_.steps.size(), 2u);
  EXPECT_EQ(view_.steps[0].rfind("ask Add to the Vault: 2 files to add, 64.0 MB in all:", 0), 0u);
  EXPECT_EQ(view_.steps[1], "batch adding at once");
}

// Files given that are in the vault already are offered for taking out,
// never scrambled twice.
TEST_F(BatchTest, FilesInTheVaultAlreadyAreOfferedForTakingOut) {
  const std::vector<std::string> names = MakeFiles(3);
  ASSERT_EQ(AddToVault(ctx_, names[0]), AddResult::Added);
  ASSERT_EQ(AddToVault(ctx_, names[1]), AddResult::Added);
  // Skips unless gathering reports files already in the vault.
  if (GatherNames(ctx_, names).inVault.empty()) {
    GTEST_SKIP() << "gathering does not tell files in the vault yet";
  }
  const std::string shifted = testing::ReadAll(names[0]);
  screen_.OfferNames(names);
  // The box offers a third key, Take Out. With the default Cancel answer, names[0] keeps its
  // shifted bytes, so it was not scrambled twice.
  EXPECT_EQ(view_.steps,
            (Steps{"ask Add to the Vault: 1 file to add, 4 bytes in all:\r\n" + names[2] +
                   "\r\n2 files in the Vault already, 8 bytes in all, which \"Take Out\" takes "
                   "out:\r\n" +
                   names[0] + "\r\n" + names[1] + " [Add] [Take Out] [Cancel]"}));
  EXPECT_EQ(testing::ReadAll(names[0]), shifted);
  view_.steps.clear();
  view_.batchAnswer = BatchChoice::kTakeOut;
  // Take Out removes the two vault files and adds names[2] to nothing, so no file ends locked.
  screen_.OfferNames(names);
  EXPECT_EQ(view_.steps.back(), "summary Removed Files: 2 files removed from the Vault.");
  EXPECT_TRUE(Locked(names).empty());
}

// Choosing several files offers them as a batch, and the add field keeps "typed".
TEST_F(BatchTest, BrowseWithSeveralOffersThemAndLeavesTheField) {
  const std::vector<std::string> names = MakeFiles(2);
  view_.fields[InsideField::addthisfilename] = "typed";
  view_.dialogAnswers = names;
  view_.batchAnswer = BatchChoice::kAdd;
  screen_.Button2Click();
  EXPECT_EQ(view_.FieldText(InsideField::addthisfilename), "typed");
  EXPECT_EQ(Summary(), "summary Added Files: 2 files added to the Vault.");
  EXPECT_EQ(Locked(names), names);
}

TEST_F(BatchTest, SelectedFilesGoThroughTheRemoveBoxInOneBatch) {
  // Rows 0 and 2 hold 2048 bytes each, 4096 in all, shown as "4.0 KB". The first click meets the
  // default Cancel and changes nothing.
  const std::vector<std::string> names = MakeFiles(3, 2048);
  for (const std::string& name : names) ASSERT_EQ(AddToVault(ctx_, name), AddResult::Added);
  screen_.RefreshFileList();
  view_.steps.clear();
  view_.selectedRows = {0, 2};
  screen_.RemoveSelectedClick();
  EXPECT_EQ(view_.steps, (Steps{"ask Remove from the Vault: 2 files to take out of the Vault, "
                                "4.0 KB in all:\r\n" +
                                names[0] + "\r\n" + names[2] + " [Remove] [Cancel]"}));
  EXPECT_EQ(Locked(names, 2048), names);
  view_.steps.clear();
  view_.batchAnswer = BatchChoice::kRemove;
  screen_.RemoveSelectedClick();
  // steps[0] is compared with itself, so only the steps after the box are checked. The reload
  // lists the one file left.
  EXPECT_EQ(view_.steps, (Steps{view_.steps[0], "batch removing", "clear list", "add 1 lines",
                                "summary Removed Files: 2 files removed from the Vault."}));
  EXPECT_EQ(Locked(names, 2048), Lines{names[1]});
  EXPECT_EQ(view_.progressLines.back(), "Removing 2 of 2: " + names[2]);
}

// A listed file that is gone is named with the reason one removal gives.
TEST_F(BatchTest, RemovingAGoneFileNamesIt) {
  const std::vector<std::string> names = MakeFiles(2);
  for (const std::string& name : names) ASSERT_EQ(AddToVault(ctx_, name), AddResult::Added);
  screen_.RefreshFileList();
  // The file is removed after the list loads, so its line is still selectable.
  std::filesystem::remove(names[0]);
  view_.selectedRows = {0, 1};
  view_.batchAnswer = BatchChoice::kRemove;
  screen_.RemoveSelectedClick();
  EXPECT_EQ(Summary(), "summary Removed Files: 1 file removed from the Vault; 1 could not be: | " +
                           names[0] + ": File Does Not Exist!");
}

TEST_F(BatchTest, NothingSelectedRemovesNothing) {
  // No rows selected means no box and no steps.
  screen_.RemoveSelectedClick();
  EXPECT_EQ(view_.steps, Steps{});
}

TEST_F(BatchTest, TheMenuItemTakesTheSelectedOut) {
  const std::vector<std::string> names = MakeFiles(1);
  ASSERT_EQ(AddToVault(ctx_, names[0]), AddResult::Added);
  screen_.RefreshFileList();
  view_.steps.clear();
  view_.selectedRows = {0};
  // With a row selected, the removal item drops its hint and becomes enabled, at index 2.
  view_.menuChoice = 2;
  view_.batchAnswer = BatchChoice::kRemove;
  screen_.ContextMenu();
  EXPECT_EQ(view_.steps[0],
            "menu [disabled Seal Files with the Access Code... (set an access "
            "code first)] [Files in the Vault...] [Remove the Selected Files "
            "From the Vault]");
  EXPECT_EQ(view_.steps.back(), "summary Removed Files: 1 file removed from the Vault.");
  EXPECT_TRUE(Locked(names).empty());
}

// Enter copies the current row, here "c", not a selected one. With no current row (-1) nothing is
// logged.
TEST_F(BatchTest, EnterPutsTheCurrentLineIntoTheRemoveField) {
  view_.list = {"a", "b", "c"};
  view_.selectedRows = {0, 1};
  view_.selected = 0;
  view_.current = 2;
  screen_.ListEnter();
  EXPECT_EQ(view_.FieldText(InsideField::removethisfilename), "c");
  view_.current = -1;
  view_.steps.clear();
  screen_.ListEnter();
  EXPECT_EQ(view_.steps, Steps{});
}

// Another window's change shows once this one is in front again; with the
// index unchanged nothing is read.
TEST_F(BatchTest, ActivationReadsTheListOnlyWhereTheIndexChanged) {
  const std::vector<std::string> names = MakeFiles(2);
  // FormCreate comes first, so activation compares the index against the state creation read.
  screen_.FormCreate();
  view_.steps.clear();
  // With the index unchanged, activation logs no step at all.
  screen_.ScreenActivated();
  EXPECT_EQ(view_.steps, Steps{});
  // Adding outside the screen changes the index, so the next activation reloads the list.
  ASSERT_EQ(AddToVault(ctx_, names[0]), AddResult::Added);
  screen_.ScreenActivated();
  EXPECT_EQ(view_.steps, (Steps{"clear list", "add 1 lines"}));
  EXPECT_EQ(view_.list, Lines{names[0]});
  view_.steps.clear();
  screen_.ScreenActivated();
  EXPECT_EQ(view_.steps, Steps{});
  ASSERT_EQ(RemoveFromVault(ctx_, names[0]), RemoveResult::Removed);
  // A removal elsewhere is seen the same way, and the list empties.
  screen_.ScreenActivated();
  EXPECT_TRUE(view_.list.empty());
}

}  // namespace
}  // namespace tresoria
