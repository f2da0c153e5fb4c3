#include <string>

#include "screens/win32/screens.h"
#include "screens/win32/text.h"
#include "shell/win32/win32_boxes.h"

using namespace tresoria;

TForm1* Form1 = nullptr;

TForm1::TForm1(StoreContext& store) : FormWindow(design::kTForm1), logic_(*this, store) {
  for (const DigitKey& key : kDigitKeys) {
    OnClick(key.name, [this, digit = key.digit] { logic_.DigitClick(digit); });
  }
  OnClick("Button11", [this] { logic_.Button11Click(); });
  OnClick("Button12", [this] { logic_.Button12Click(); });
  OnClick("Button13", [this] { logic_.Button13Click(); });
  OnClick("Button14", [this] { logic_.Button14Click(); });
  // The log's date and time follow a change of the regional settings made
  // while the program runs.
  OnSettingChange([&store] { store.regional = Regional::FromLocale(); });
  // Closing the main screen ends the program.
  OnCloseBox([this] {
    Close();
    PostQuitMessage(0);
  });
}

std::string TForm1::BoxText(AccessBox box) const { return Utf8(Text(DesignName(box))); }

void TForm1::SetBoxText(AccessBox box, const std::string& text) {
  SetText(DesignName(box), Wide(text));
}

void TForm1::ShowInside() { Form3->ShowModal(Handle()); }
void TForm1::ShowAbout() { Form2->ShowModal(Handle()); }
void TForm1::ShowHelp() { Form4->ShowModal(Handle()); }

void TForm1::ShowNotice(const std::string& text, const std::string& caption) {
  ProgramWin32Boxes().ShowNotice(text, caption);
}

void TForm1::ShowError(const std::string& text) { ProgramWin32Boxes().ShowError(text); }
