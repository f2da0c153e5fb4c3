#ifndef TRESORIA_SCREENS_ACCESS_SCREEN_H_
#define TRESORIA_SCREENS_ACCESS_SCREEN_H_

#include <functional>
#include <optional>
#include <string>

#include "screens/context_menu.h"
#include "shell/boxes.h"
#include "store/hold/context.h"
#include "store/index/vault_index.h"
#include "store/seal/secret.h"
#include "store/vault/sealing.h"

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
    {"Button1", '1'}, {"Button2", '2'}, {"Button3", '3'}, {"Button4", '4'}, {"Button5", '5'},
    {"Button6", '6'}, {"Button7", '7'}, {"Button8", '8'}, {"Button9", '9'}, {"Button10", '0'},
};

// What the access screen's logic needs from its window. Texts are UTF-8
// (see Boxes) with CR LF line ends.
class AccessView {
 public:
  virtual ~AccessView() = default;
  virtual std::string BoxText(AccessBox box) const = 0;
  virtual void SetBoxText(AccessBox box, const std::string& text) = 0;
  // Each shows its screen modally and returns once it is closed. The inside
  // screen asks for a new code as soon as it is up (InsideScreen::
  // NewCodeFirst) after an entry with the recovery key.
  virtual void ShowInside(bool newCodeFirst) = 0;
  virtual void ShowAbout() = 0;
  virtual void ShowHelp() = 0;
  // Shows the context menu where it was asked for; the chosen item's index,
  // or kNoMenuItem.
  virtual int ShowMenu(const Menu& menu) = 0;
  // The recovery key box, shown empty: each OK hands what is typed to
  // `tryKey`, and the box stays up with that text until it returns true or
  // Cancel is pressed. True when a key was taken. The box keeps no copy once
  // it is closed.
  virtual bool AskRecoveryKey(const std::function<bool(const Secret&)>& tryKey) = 0;
};

inline constexpr char kRecoveryKeyItem[] = "Enter the Recovery Key...";

// The access screen's handlers: the keypad with its masked entry, OK, the
// About and Help keys, the context menu's recovery key, and the tell-tale
// fill at creation. What an entry opens is held in a session that the store
// sees only while the inside screen is up. Notices go to
// `boxes`, and so do store failures, which end a handler at their step.
class AccessScreen {
 public:
  AccessScreen(AccessView& view, Boxes& boxes, StoreContext& store);
  AccessScreen(const AccessScreen&) = delete;
  AccessScreen& operator=(const AccessScreen&) = delete;

  // Fills the tell-tale panel, its vault check sped by `ahead`, the reads
  // begun at start. Returns the index lines the check read, for the inside
  // screen's list (InsideScreen::FormCreate).
  IndexRead FormCreate(IndexReadAhead ahead = {});
  // A digit key: '0' to '9'; keys beyond the code's length are ignored.
  void DigitClick(char digit);
  void Button11Click();  // "<<"
  void Button12Click();  // "OK"
  void Button13Click();  // "About"
  void Button14Click();  // "Help"
  void ContextMenu();
  void RecoveryKeyClick();  // "Enter the Recovery Key..."

 private:
  void ShowEntry();
  // Runs `check` with the session open to the store; a grant shows the
  // inside screen, a denial the wrong-entry notice. The session is wiped
  // and closed again however this ends.
  void Enter(const std::function<EntryResult()>& check);
  // Keeps the session open to the store for `work` and closes it again.
  void WithSession(const std::function<void()>& work);

  AccessView& view_;
  Boxes& boxes_;
  StoreContext& store_;
  // The digits typed, wiped whenever it is emptied and at the end.
  Secret entry_;
  SealSession session_;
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
