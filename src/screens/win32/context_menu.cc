#include "screens/win32/context_menu.h"

#include "screens/win32/text.h"

namespace tresoria {

int ShowContextMenu(HWND owner, const Menu& menu, POINT at) {
  HMENU popup = CreatePopupMenu();
  for (size_t i = 0; i < menu.size(); ++i) {
    AppendMenuW(popup, MF_STRING | (menu[i].enabled ? 0 : MF_GRAYED), i + 1,
                Wide(menu[i].text).c_str());
  }
  // A popup menu closes on a click elsewhere only while its owner is in front.
  SetForegroundWindow(owner);
  const int chosen = static_cast<int>(
      TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, owner, nullptr));
  PostMessageW(owner, WM_NULL, 0, 0);
  DestroyMenu(popup);
  return chosen > 0 ? chosen - 1 : kNoMenuItem;
}

}  // namespace tresoria
