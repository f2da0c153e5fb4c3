#ifndef TRESORIA_SCREENS_SEALING_SCREEN_H_
#define TRESORIA_SCREENS_SEALING_SCREEN_H_

#include <string>

#include "shell/boxes.h"
#include "store/hold/context.h"
#include "store/seal/secret.h"

namespace tresoria {

// What the Sealing screen's logic needs from its window.
class SealingView {
 public:
  virtual ~SealingView() = default;
  // Shows `key` once, in a read-only box the user can copy from, and
  // returns when "I Have Written It Down" is pressed, with the box's copy
  // wiped.
  virtual void ShowRecoveryKey(const Secret& key) = 0;
  virtual void CloseScreen() = 0;
};

// The Sealing screen, opened from the inside screen's context menu: it says
// what sealing guards and what not, and "Seal" turns it on with the session
// the entry opened (StoreContext::seal).
class SealingScreen {
 public:
  SealingScreen(SealingView& view, Boxes& boxes, StoreContext& store)
      : view_(view), boxes_(boxes), store_(store) {}
  SealingScreen(const SealingScreen&) = delete;
  SealingScreen& operator=(const SealingScreen&) = delete;

  // "Seal": turns sealing on, shows the recovery key once, closes the screen.
  void Button1Click();
  void Button2Click();  // "Close"

 private:
  SealingView& view_;
  Boxes& boxes_;
  StoreContext& store_;
};

struct SealingKey {
  const char* name;
  void (SealingScreen::*click)();
};
inline constexpr SealingKey kSealingKeys[] = {
    {"Button1", &SealingScreen::Button1Click},
    {"Button2", &SealingScreen::Button2Click},
};

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_SEALING_SCREEN_H_
