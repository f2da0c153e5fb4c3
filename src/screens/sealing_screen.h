#ifndef TRESORIA_SCREENS_SEALING_SCREEN_H_
#define TRESORIA_SCREENS_SEALING_SCREEN_H_

#include <optional>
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
  // The recovery key box (the access screen's own): the key typed when OK
  // was pressed, nullopt on Cancel.
  virtual std::optional<Secret> AskRecoveryKey() = 0;
  virtual void CloseScreen() = 0;
};

// What "Seal" says before it asks for the recovery key of the files sealed
// already.
extern const char kAskForRecoveryKey[];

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
  // Where files are sealed already under a key that is not open, it first
  // says so and asks for their recovery key: sealing goes on with that key,
  // never a new one.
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
