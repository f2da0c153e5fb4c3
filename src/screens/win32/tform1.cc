/*
 * TForm1 is the main screen. The constructor binds each digit key and each access key from its
 * tables to logic_, which holds the behaviour and calls back into this form for box texts, menus
 * and the other screens. Box texts are UTF-8 for the logic and UTF-16 for the window. Other
 * screens are shown modally over this one through the global Form pointers, which must be set
 * before they are used.
 */
#include <string>

#include "screens/win32/context_menu.h"
#include "screens/win32/screens.h"
#include "screens/win32/text.h"

using namespace tresoria;

TForm1* Form1 = nullptr;

TForm1::TForm1(StoreContext& store, Boxes& boxes)
    : FormWindow(design::kTForm1), logic_(*this, boxes, store) {
  for (const DigitKey& key : kDigitKeys) {
    // Each handler captures its own digit by value.
    OnClick(key.name, [this, digit = key.digit] { logic_.DigitClick(digit); });
  }
  for (const AccessKey& key : kAccessKeys) {
    OnClick(key.name, [this, click = key.click] { (logic_.*click)(); });
  }
  // The log's date and time follow a change of the regional settings made
  // while the program runs.
  OnSettingChange([&store] { store.regional = Regional::FromLocale(); });
  OnContextMenu([this](POINT at) {
    // The point is stored so that ShowMenu, which logic_.ContextMenu may call, opens the menu
    // where the click was.
    menuAt_ = at;
    logic_.ContextMenu();
  });
  // Closing the main screen ends the program.
  OnCloseBox([this] {
    Close();
    // Ends the message loop, and with it the program.
    PostQuitMessage(0);
  });
}

std::string TForm1::BoxText(AccessBox box) const { return Utf8(Text(DesignName(box))); }

void TForm1::SetBoxText(AccessBox box, const std::string& text) {
  SetText(DesignName(box), Wide(text));
}

void TForm1::ShowInside(bool newCodeFirst) {
  // The flag is set before ShowModal, so Form3 has it when it appears.
  if (newCodeFirst) Form3->NewCodeFirstWhenShown();
  Form3->ShowModal(Handle());
}
void TForm1::ShowAbout() { Form2->ShowModal(Handle()); }
void TForm1::ShowHelp() { Form4->ShowModal(Handle()); }

int TForm1::ShowMenu(const Menu& menu) { return ShowContextMenu(Handle(), menu, menuAt_); }

// True only when tryKey accepted a typed key before the box closed.
bool TForm1::AskRecoveryKey(const std::function<bool(const Secret&)>& tryKey) {
  return Form7->Ask(Handle(), tryKey);
}
