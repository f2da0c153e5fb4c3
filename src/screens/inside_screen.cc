#include "screens/inside_screen.h"

#include "shell/handler.h"
#include "store/index/vault_index.h"
#include "store/vault/access_code.h"

namespace tresoria {

const char* DesignName(InsideField field) {
  switch (field) {
    case InsideField::New:
      return "New";
    case InsideField::NewVerified:
      return "NewVerified";
    case InsideField::addthisfilename:
      return "addthisfilename";
    case InsideField::removethisfilename:
      break;
  }
  return "removethisfilename";
}

// The lines go into the list in one call, in one buffer: item by item, a
// vault of 100,000 files took seconds to show. At start they are the lines
// the tell-tale has just read. Lines read before a failure are still added.
// The list is cleared only once the index has opened. It holds at most
// kMostShownNames names and kMostShownBytes of them: an index spoilt into
// millions of lines took gigabytes to show. The rest stay in the vault.
void InsideScreen::LoadList(bool clearFirst, IndexRead read) {
  IndexReader reader(store_, std::move(read));
  if (clearFirst) view_.ClearList();
  IndexLines lines;
  bool all = true;
  try {
    all = reader.ReadAll(lines, kMostShownNames, kMostShownBytes);
  } catch (...) {
    view_.AddListLines(std::move(lines));
    throw;
  }
  const size_t shown = lines.Count();
  view_.AddListLines(std::move(lines));
  listedFrom_ = reader.FileRead();
  if (!all) {
    boxes_.ShowNotice("Only the first " + std::to_string(shown) + " names in the Vault are shown",
                      "Vault Index");
  }
}

void InsideScreen::FormCreate(IndexRead read) {
  RunHandler(boxes_, [&] {
    view_.SetFieldText(InsideField::addthisfilename, view_.OpenDialogFileName());
    if (EnsureIndex(store_)) LoadList(false, std::move(read));
  });
}

void InsideScreen::RefreshFileList() { LoadList(true); }

void InsideScreen::Button1Click() {
  RunHandler(boxes_, [this] {
    const Secret newCode = view_.CodeText(InsideField::New);
    const Secret verifyCode = view_.CodeText(InsideField::NewVerified);
    const SetCodeResult result = SetCode(store_, newCode, verifyCode);
    if (result == SetCodeResult::Updated) {
      boxes_.ShowNotice("Your Access Code is Updated!", "Update Complete");
    } else {
      boxes_.ShowNotice("Your Access Code MUST be 8 DIGITS and verify correctly",
                        "Verification Error");
    }
    view_.SetFieldText(InsideField::New, "");
    view_.SetFieldText(InsideField::NewVerified, "");
  });
}

void InsideScreen::Button2Click() {
  // Several chosen go to the batch; one chosen, or none, to the field.
  if (view_.ExecuteOpenDialog()) {
    const std::vector<std::string> names = view_.OpenDialogFileNames();
    if (names.size() > 1) {
      OfferNames(names);
      return;
    }
  }
  view_.SetFieldText(InsideField::addthisfilename, view_.OpenDialogFileName());
}

void InsideScreen::Button3Click() {
  RunHandler(boxes_, [this] {
    const std::string name = view_.FieldText(InsideField::addthisfilename);
    AddResult result = AddResult::NotFound;
    view_.WithProgress(
        name, [&](const ProgressFn& progress) { result = AddToVault(store_, name, progress); });
    if (result == AddResult::NotFound) {
      boxes_.ShowNotice("File Does Not Exist!", "Error!");
      return;
    }
    view_.SetFieldText(InsideField::addthisfilename, "");
    boxes_.ShowNotice("File Added to the Vault!", "Added File");
    RefreshFileList();
  });
}

void InsideScreen::Button4Click() {
  RunHandler(boxes_, [this] {
    const std::string name = view_.FieldText(InsideField::removethisfilename);
    RemoveResult result = RemoveResult::NotFound;
    bool linesDropped = false;
    view_.WithProgress(name, [&](const ProgressFn& progress) {
      result = RemoveFromVault(store_, name, progress, &linesDropped);
    });
    if (result == RemoveResult::NotFound) {
      // A listed name whose file is gone has just lost its line; otherwise
      // the list stands as it is (the index may even be missing).
      if (linesDropped) RefreshFileList();
      boxes_.ShowNotice("File Does Not Exist!", "Error");
      return;
    }
    RefreshFileList();
    view_.SetFieldText(InsideField::removethisfilename, "");
    boxes_.ShowNotice("File Has Been Removed from Vault!", "Removed");
  });
}

void InsideScreen::removeitemdisplay() {
  RunHandler(boxes_, [this] {
    // With nothing selected there is nothing to take.
    const int index = view_.SelectedRow();
    if (index < 0 || index >= view_.ListCount()) return;
    view_.SetFieldText(InsideField::removethisfilename, view_.ListLine(index));
  });
}

void InsideScreen::Button5Click() {
  RunHandler(boxes_, [this] {
    ClearLog(store_);
    boxes_.ShowNotice("Illegal Access Log is Cleared!", "Cleared Log");
  });
}

void InsideScreen::Button6Click() { view_.CloseScreen(); }

void InsideScreen::NewCodeFirst() {
  view_.FocusField(InsideField::New);
  boxes_.ShowNotice(kNewCodeText, kNewCodeCaption);
}

}  // namespace tresoria
