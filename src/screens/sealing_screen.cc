/*
 * Holds the Sealing screen's handlers. Seal turns sealing on through the vault's session and, when
 * files are sealed under a key not open now, retries once with a recovery key; it then shows the
 * key and closes the screen. Close only closes.
 */
#include "screens/sealing_screen.h"

#include "shell/handler.h"
#include "store/base/io_error.h"
#include "store/vault/sealing.h"

namespace tresoria {

const char kAskForRecoveryKey[] =
    "Files in the Vault are sealed already, with a key that is not open now. Enter the Recovery "
    "Key you wrote down when you sealed them: sealing goes on with their key, so that they and "
    "the files sealed from now on open with your access code.";

void SealingScreen::Button1Click() {
  RunHandler(boxes_, [this] {
    if (store_.seal == nullptr) throw Refusal("Sealing is turned on from inside the Vault");
    std::optional<Secret> key = TurnSealingOn(store_, *store_.seal);
    // No key back means the files are sealed under a key that is not open; Cancel on the key box
    // returns here and leaves sealing off.
    if (!key) {
      boxes_.ShowNotice(kAskForRecoveryKey, "Seal Files");
      const std::optional<Secret> recovery = view_.AskRecoveryKey();
      if (!recovery) return;
      key = TurnSealingOn(store_, *store_.seal, &*recovery);
    }
    view_.ShowRecoveryKey(*key);
    view_.CloseScreen();
    boxes_.ShowNotice("Files added to the Vault from now on are sealed.", "Sealing On");
  });
}

void SealingScreen::Button2Click() { view_.CloseScreen(); }

}  // namespace tresoria
