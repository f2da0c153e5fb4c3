#ifndef TRESORIA_SCREENS_ACCESS_SCREEN_H_
#define TRESORIA_SCREENS_ACCESS_SCREEN_H_

#include <string>

#include "shell/boxes.h"
#include "store/context.h"

namespace tresoria {

// The access screen's boxes, by their design names.
enum class AccessBox { Code, illegal, Sysfiles, Vaultfiles, Status };

// What the access screen's logic needs from its window. Texts are in the
// store's encoding with CR LF line ends.
class AccessView : public Boxes {
 public:
  virtual std::string BoxText(AccessBox box) const = 0;
  virtual void SetBoxText(AccessBox box, const std::string& text) = 0;
  // Each shows its screen modally and returns once it is closed.
  virtual void ShowInside() = 0;
  virtual void ShowAbout() = 0;
  virtual void ShowHelp() = 0;
};

// The access screen's handlers: the keypad with its masked entry, OK, the
// About and Help keys, and the tell-tale fill at creation. Store failures
// end a handler at their step and go to the view's error box.
class AccessScreen {
 public:
  AccessScreen(AccessView& view, StoreContext& store);
  // The entry's digits are wiped whenever it is emptied, and at the end.
  ~AccessScreen();
  AccessScreen(const AccessScreen&) = delete;
  AccessScreen& operator=(const AccessScreen&) = delete;

  void FormCreate();
  // A digit key: '0' to '9'; keys beyond the code's length are ignored.
  void DigitClick(char digit);
  void Button11Click();  // "<<"
  void Button12Click();  // "OK"
  void Button13Click();  // "About"
  void Button14Click();  // "Help"

 private:
  void ShowEntry();

  AccessView& view_;
  StoreContext& store_;
  std::string entry_;
};

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_ACCESS_SCREEN_H_
