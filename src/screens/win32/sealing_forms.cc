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

namespace tresoria {

Secret TakeSecret(std::wstring& text) {
  std::string utf8 = Utf8(text);
  WipeWide(text);
  return Secret::Take(utf8);
}

std::wstring ShownSecret(const Secret& secret) {
  // Straight from guarded memory, not through a std::string; ill-formed
  // UTF-8 shows as U+FFFD, as every shown text's does.
  const std::string_view text = secret.View();
  const int size = static_cast<int>(text.size());
  const int n = size == 0 ? 0 : MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), n);
  return wide;
}

}  // namespace tresoria

TForm5::TForm5(StoreContext& store, Boxes& boxes)
    : FormWindow(design::kTForm5), logic_(*this, boxes, store) {
  for (const SealingKey& key : kSealingKeys) {
    OnClick(key.name, [this, click = key.click] { (logic_.*click)(); });
  }
}

void TForm5::ShowRecoveryKey(const Secret& key) { Form6->ShowKey(key, Handle()); }

std::optional<Secret> TForm5::AskRecoveryKey() { return Form7->Ask(Handle()); }

void TForm5::CloseScreen() { Close(); }

TForm6::TForm6() : FormWindow(design::kTForm6) {
  OnClick("Button1", [this] { Close(); });
  // Shown once, the key must not go by a slip of the close box.
  OnCloseBox([] {});
}

void TForm6::ShowKey(const Secret& key, HWND owner) {
  std::wstring shown = ShownSecret(key);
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

std::optional<Secret> TForm7::Ask(HWND owner) {
  ok_ = false;
  SetText("RecoveryKey", L"");
  ShowModal(owner);
  std::optional<Secret> key;
  if (ok_) {
    std::wstring typed = Text("RecoveryKey");
    key = TakeSecret(typed);
  }
  WipeBox(*this, "RecoveryKey");
  return key;
}
