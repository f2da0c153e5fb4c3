#ifndef TRESORIA_SCREENS_WIN32_CONTEXT_MENU_H_
#define TRESORIA_SCREENS_WIN32_CONTEXT_MENU_H_

#include <windows.h>

#include "screens/context_menu.h"

namespace tresoria {

// Shows `menu` as a popup menu at `at` (screen coordinates) over `owner` and
// waits: the chosen item's index, or kNoMenuItem. A disabled item is greyed,
// its reason in its text, which is also what a screen reader says.
int ShowContextMenu(HWND owner, const Menu& menu, POINT at);

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_WIN32_CONTEXT_MENU_H_
