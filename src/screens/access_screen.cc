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

void AccessScreen::WithSession(const std::function<void()>& work) {
  struct Closed {
    StoreContext& store;
    SealSession& session;
    ~Closed() {
      session.Forget();
      store.seal = nullptr;
    }
  } closed{store_, session_};
  store_.seal = &session_;
  work();
}

void AccessScreen::Enter(const std::function<EntryResult()>& check) {
  WithSession([&] {
    if (check() == EntryResult::Denied) {
      boxes_.ShowNotice("ACCESS CODE INCORRECT!", "ERROR");
    } else {
      view_.ShowInside(false);
    }
  });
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
// wrong entry; but the box stays up with what was typed, since a key of 52
// symbols is mistyped in one place far more often than forgotten. Once in,
// the inside screen asks for a new code: the old one is forgotten.
void AccessScreen::RecoveryKeyClick() {
  RunHandler(boxes_, [this] {
    WithSession([this] {
      bool granted = false;
      view_.AskRecoveryKey([&](const Secret& key) {
        // A failure goes to the error box and leaves the box up.
        RunHandler(boxes_, [&] {
          if (EnterWithRecoveryKey(store_, key, session_) == EntryResult::Denied) {
            boxes_.ShowNotice("ACCESS CODE INCORRECT!", "ERROR");
          } else {
            granted = true;
          }
        });
        return granted;
      });
      if (granted) view_.ShowInside(true);
    });
    entry_.Clear();
    ShowEntry();
  });
}

void AccessScreen::Button13Click() { view_.ShowAbout(); }

void AccessScreen::Button14Click() { view_.ShowHelp(); }

}  // namespace tresoria
