#ifndef TRESORIA_SCREENS_ACCESS_SCREEN_H_
#define TRESORIA_SCREENS_ACCESS_SCREEN_H_

#include <string>

#include "shell/boxes.h"
#include "store/context.h"

namespace tresoria {

// The access screen's boxes, by their design names.
enum class AccessBox { Code, illegal, Sysfiles, Vaultfiles, Status };

// The one table from the logic's names to the design's, for both front ends
// and their tests: each box's object name in the design.
const char* DesignName(AccessBox box);

// The keypad's digit keys by design name: Button1 to Button9 are 1 to 9,
// Button10 is 0.
struct DigitKey {
  const char* name;
  char digit;
};
inline constexpr DigitKey kDigitKeys[] = {
    {"Button1", '1'}, {"Button2", '2'}, {"Button3", '3'}, {"Button4", '4'},
    {"Button5", '5'}, {"Button6", '6'}, {"Button7", '7'}, {"Button8", '8'},
    {"Button9", '9'}, {"Button10", '0'},
};

// What the access screen's logic needs from its window. Texts are UTF-8
// (see Boxes) with CR LF line ends.
class AccessView {
 public:
  virtual ~AccessView() = default;
  virtual std::string BoxText(AccessBox box) const = 0;
  virtual void SetBoxText(AccessBox box, const std::string& text) = 0;
  // Each shows its screen modally and returns once it is closed.
  virtual void ShowInside() = 0;
  virtual void ShowAbout() = 0;
  virtual void ShowHelp() = 0;
};

// The access screen's handlers: the keypad with its masked entry, OK, the
// About and Help keys, and the tell-tale fill at creation. Notices go to
// `boxes`, and so do store failures, which end a handler at their step.
class AccessScreen {
 public:
  AccessScreen(AccessView& view, Boxes& boxes, StoreContext& store);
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
  Boxes& boxes_;
  StoreContext& store_;
  std::string entry_;
};

// The access screen's other keys by design name, for both front ends to
// wire in one loop.
struct AccessKey {
  const char* name;
  void (AccessScreen::*click)();
};
inline constexpr AccessKey kAccessKeys[] = {
    {"Button11", &AccessScreen::Button11Click},
    {"Button12", &AccessScreen::Button12Click},
    {"Button13", &AccessScreen::Button13Click},
    {"Button14", &AccessScreen::Button14Click},
};

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_ACCESS_SCREEN_H_
