#include "screens/access_screen.h"

#include "shell/handler.h"
#include "store/vault/access_code.h"
#include "store/vault/tell_tale.h"

namespace tresoria {

const char* DesignName(AccessBox box) {
  switch (box) {
    case AccessBox::Code:
      return "Code";
    case AccessBox::illegal:
      return "illegal";
    case AccessBox::Sysfiles:
      return "Sysfiles";
    case AccessBox::Vaultfiles:
      return "Vaultfiles";
    case AccessBox::Status:
      break;
  }
  return "Status";
}

AccessScreen::AccessScreen(AccessView& view, Boxes& boxes, StoreContext& store)
    : view_(view), boxes_(boxes), store_(store), entry_(Secret::WithRoom(kCodeLength)) {}

IndexRead AccessScreen::FormCreate(IndexReadAhead ahead) {
  IndexRead read;
  RunHandler(boxes_, [&] {
    entry_.Clear();
    ShowEntry();
    TellTaleReport report;
    // The boxes show what the check reached even when it stops on a failure.
    auto fill = [&] {
      view_.SetBoxText(AccessBox::illegal, report.lastAttempt);
      view_.SetBoxText(AccessBox::Sysfiles, report.systemFiles);
      view_.SetBoxText(AccessBox::Vaultfiles, report.vaultFiles);
      std::string status = report.logCreated ? "" : view_.BoxText(AccessBox::Status);
      for (const std::string& phrase : report.phrases) status += phrase;
      view_.SetBoxText(AccessBox::Status, status);
    };
    try {
      read = RunTellTale(store_, report, std::move(ahead));
    } catch (...) {
      fill();
      throw;
    }
    fill();
  });
  return read;
}

void AccessScreen::DigitClick(char digit) {
  if (entry_.Append(digit)) ShowEntry();
}

void AccessScreen::ShowEntry() {
  view_.SetBoxText(AccessBox::Code, std::string(entry_.size(), '*'));
}

void AccessScreen::Button11Click() {
  entry_.PopBack();
  ShowEntry();
}

void AccessScreen::Enter(const std::function<EntryResult()>& check) {
  struct Closed {
    StoreContext& store;
    SealSession& session;
    ~Closed() {
      session.Forget();
      store.seal = nullptr;
    }
  } closed{store_, session_};
  store_.seal = &session_;
  if (check() == EntryResult::Denied) {
    boxes_.ShowNotice("ACCESS CODE INCORRECT!", "ERROR");
  } else {
    view_.ShowInside();
  }
}

void AccessScreen::Button12Click() {
  RunHandler(boxes_, [this] {
    Enter([this] { return CheckEntry(store_, entry_); });
    entry_.Clear();
    ShowEntry();
  });
}

void AccessScreen::ContextMenu() {
  if (view_.ShowMenu({{kRecoveryKeyItem, true}}) == 0) RecoveryKeyClick();
}

// A recovery key opens the vault as the code does, and a wrong one is a
// wrong entry.
void AccessScreen::RecoveryKeyClick() {
  RunHandler(boxes_, [this] {
    std::optional<Secret> key = view_.AskRecoveryKey();
    if (!key) return;
    Enter([&] {
      const EntryResult result = EnterWithRecoveryKey(store_, *key, session_);
      // Not kept while the inside screen is up: the session holds the key.
      key.reset();
      return result;
    });
    entry_.Clear();
    ShowEntry();
  });
}

void AccessScreen::Button13Click() { view_.ShowAbout(); }

void AccessScreen::Button14Click() { view_.ShowHelp(); }

}  // namespace tresoria
