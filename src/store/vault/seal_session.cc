/*
 * Forget wipes both held Secrets, the vault key and the entered code.
 */
#include "store/vault/seal_session.h"

namespace tresoria {

void SealSession::Forget() {
  key_.reset();
  code_.reset();
}

}  // namespace tresoria
