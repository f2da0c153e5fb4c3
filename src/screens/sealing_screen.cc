#include "screens/sealing_screen.h"

#include "shell/handler.h"
#include "store/base/io_error.h"
#include "store/vault/sealing.h"

namespace tresoria {

void SealingScreen::Button1Click() {
  RunHandler(boxes_, [this] {
    if (store_.seal == nullptr) throw Refusal("Sealing is turned on from inside the Vault");
    const Secret key = TurnSealingOn(store_, *store_.seal);
    view_.ShowRecoveryKey(key);
    view_.CloseScreen();
    boxes_.ShowNotice("Files added to the Vault from now on are sealed.", "Sealing On");
  });
}

void SealingScreen::Button2Click() { view_.CloseScreen(); }

}  // namespace tresoria
