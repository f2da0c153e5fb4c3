// The Sealing screen and the recovery key's two boxes.
#include <algorithm>

#include "screens/win32/screens.h"
#include "screens/win32/text.h"

using namespace tresoria;

TForm5* Form5 = nullptr;
TForm6* Form6 = nullptr;
TForm7* Form7 = nullptr;

namespace {

// Overwrites the box's text where the edit control keeps it (a text of the
// same length takes the same buffer), then empties it: a key must not stay
// behind in freed memory.
void WipeBox(FormWindow& form, const char* name) {
  std::wstring text = form.Text(name);
  std::fill(text.begin(), text.end(), L'0');
  form.SetText(name, text);
  form.SetText(name, L"");
}

void WipeWide(std::wstring& text) { std::fill(text.begin(), text.end(), L'\0'); }

}  // namespace

TForm5::TForm5(StoreContext& store, Boxes& boxes)
    : FormWindow(design::kTForm5), logic_(*this, boxes, store) {
  for (const SealingKey& key : kSealingKeys) {
    OnClick(key.name, [this, click = key.click] { (logic_.*click)(); });
  }
}

void TForm5::ShowRecoveryKey(const std::string& key) { Form6->ShowKey(key, Handle()); }

void TForm5::CloseScreen() { Close(); }

TForm6::TForm6() : FormWindow(design::kTForm6) {
  OnClick("Button1", [this] { Close(); });
  // Shown once, the key must not go by a slip of the close box.
  OnCloseBox([] {});
}

void TForm6::ShowKey(const std::string& key, HWND owner) {
  std::wstring shown = Wide(key);
  SetText("RecoveryKey", shown);
  WipeWide(shown);
  // Selected, ready to copy.
  SendMessageW(Control("RecoveryKey"), EM_SETSEL, 0, -1);
  ShowModal(owner);
  WipeBox(*this, "RecoveryKey");
}

TForm7::TForm7() : FormWindow(design::kTForm7) {
  OnClick("Button1", [this] {
    ok_ = true;
    Close();
  });
  OnClick("Button2", [this] { Close(); });
}

bool TForm7::Ask(std::string& key, HWND owner) {
  ok_ = false;
  SetText("RecoveryKey", L"");
  ShowModal(owner);
  if (ok_) {
    std::wstring typed = Text("RecoveryKey");
    key = Utf8(typed);
    WipeWide(typed);
  }
  WipeBox(*this, "RecoveryKey");
  return ok_;
}
