// The Sealing screen and the recovery key's two boxes.
#include "screens/win32/screens.h"
#include "screens/win32/secret_box.h"

using namespace tresoria;

// Set elsewhere before use; TForm5 and TForm1 show the other boxes through these pointers.
TForm5* Form5 = nullptr;
TForm6* Form6 = nullptr;
TForm7* Form7 = nullptr;

TForm5::TForm5(StoreContext& store, Boxes& boxes)
    : FormWindow(design::kTForm5), logic_(*this, boxes, store) {
  for (const SealingKey& key : kSealingKeys) {
    // Each Sealing key calls its member function on logic_ through the pointer stored in the
    // table.
    OnClick(key.name, [this, click = key.click] { (logic_.*click)(); });
  }
}

// Shows the key modally over this screen; Form6 must already exist.
void TForm5::ShowRecoveryKey(const Secret& key) { Form6->ShowKey(key, Handle()); }

void TForm5::CloseScreen() { Close(); }

TForm6::TForm6() : FormWindow(design::kTForm6) {
  OnClick("Button1", [this] { Close(); });
  // Shown once, the key must not go by a slip of the close box.
  OnCloseBox([] {});
}

void TForm6::ShowKey(const Secret& key, HWND owner) {
  HWND box = Control("RecoveryKey");
  SetSecretBoxText(box, key);
  ShowModal(owner);
  // The key stays in the box only while it is shown; afterwards the box is wiped with an empty
  // Secret.
  SetSecretBoxText(box, Secret(std::string_view()));
}

TForm7::TForm7() : FormWindow(design::kTForm7) {
  OnClick("Button1", [this] {
    // tryKey_ is set only while Ask runs.
    if (tryKey_ == nullptr) return;
    if ((*tryKey_)(SecretBoxText(Control("RecoveryKey")))) {
      taken_ = true;
      Close();
    } else {
      // A rejected key keeps the box open and puts the focus back for another try.
      SetFocus(Control("RecoveryKey"));
    }
  });
  OnClick("Button2", [this] { Close(); });
}

bool TForm7::Ask(HWND owner, const std::function<bool(const Secret&)>& tryKey) {
  HWND box = Control("RecoveryKey");
  taken_ = false;
  // Points at the caller's function, which lives only as long as this call; it is cleared once
  // ShowModal returns.
  tryKey_ = &tryKey;
  SetSecretBoxText(box, Secret(std::string_view()));
  ShowModal(owner);
  tryKey_ = nullptr;
  SetSecretBoxText(box, Secret(std::string_view()));
  return taken_;
}

std::optional<Secret> TForm7::Ask(HWND owner) {
  std::optional<Secret> key;
  // Takes whatever is typed; the result is empty when the box is closed with Button2.
  Ask(owner, [&key](const Secret& typed) {
    key = Secret(typed.View());
    return true;
  });
  return key;
}
