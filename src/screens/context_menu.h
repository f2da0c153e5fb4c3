#ifndef TRESORIA_SCREENS_CONTEXT_MENU_H_
#define TRESORIA_SCREENS_CONTEXT_MENU_H_

#include <string>
#include <vector>

namespace tresoria {

// One line of a screen's context menu (right click, the Menu key or
// Shift+F10). A disabled item says why in its own text, since that is what
// both toolkits show and a screen reader reads.
struct MenuItem {
  std::string text;
  bool enabled = true;
};
using Menu = std::vector<MenuItem>;

// What a view's ShowMenu returns when no item was chosen.
inline constexpr int kNoMenuItem = -1;

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_CONTEXT_MENU_H_
