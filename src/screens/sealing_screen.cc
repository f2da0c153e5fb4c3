#include "screens/sealing_screen.h"

#include "shell/handler.h"
#include "store/base/io_error.h"
#include "store/vault/access_code.h"
#include "store/vault/sealing.h"

namespace tresoria {

void SealingScreen::Button1Click() {
  RunHandler(boxes_, [this] {
    if (store_.seal == nullptr) throw Refusal("Sealing is turned on from inside the Vault");
    std::string key = TurnSealingOn(store_, *store_.seal);
    struct Wiped {
      std::string& key;
      ~Wiped() { Wipe(key); }
    } wiped{key};
    view_.ShowRecoveryKey(key);
    view_.CloseScreen();
    boxes_.ShowNotice("Files added to the Vault from now on are sealed.", "Sealing On");
  });
}

void SealingScreen::Button2Click() { view_.CloseScreen(); }

}  // namespace tresoria
