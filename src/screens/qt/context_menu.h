#ifndef TRESORIA_SCREENS_QT_CONTEXT_MENU_H_
#define TRESORIA_SCREENS_QT_CONTEXT_MENU_H_

#include <QPoint>
#include <functional>

#include "screens/context_menu.h"

class QWidget;

namespace tresoria {

// Shows `menu` at `at` (screen coordinates) over `owner` and waits: the
// chosen item's index, or kNoMenuItem. The menu's object name is
// "contextMenu"; a disabled item shows greyed, its reason in its text.
int ShowContextMenu(QWidget* owner, const Menu& menu, const QPoint& at);

// Makes an open context menu a child of the application in the accessible
// tree, where screen readers look for it. Before the application's
// accessible object is first asked for; installing twice is harmless.
void InstallMenuAccessibility();

// Shift+F10 or the Menu key anywhere on `form` asks for its context menu,
// as a right click does (that one reaches the form as QContextMenuEvent);
// `open` gets where to show it: on the focused control.
void OpenMenuOnKeys(QWidget* form, const std::function<void(const QPoint&)>& open);

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_QT_CONTEXT_MENU_H_
