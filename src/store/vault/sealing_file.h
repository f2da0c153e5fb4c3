#ifndef TRESORIA_STORE_VAULT_SEALING_FILE_H_
#define TRESORIA_STORE_VAULT_SEALING_FILE_H_

#include <functional>
#include <optional>
#include <string>

#include "store/hold/context.h"
#include "store/seal/secret.h"

namespace tresoria {

// Sealing is the opt-in mode in which files put into the vault are
// encrypted under the vault key rather than shifted. Where each copy of the
// key stands:
//  - the code file holds it wrapped under the access code (the wrap is the
//    code check: no cheaper verifier stands beside it);
//  - the sealing file ("seal.dat") holds it wrapped under the recovery key,
//    with whether files added now are sealed;
//  - every sealed file's mark holds the recovery wrap too, so losing either
//    store file loses nothing while the recovery key is known.

// The sealing file: "on" or "off", then the recovery wrap. A missing file is
// sealing never turned on.
struct SealingFile {
  bool present = false;  // false: no sealing file at all
  bool on = false;
  std::string recoveryWrap;
};
SealingFile ReadSealingFile(const StoreContext& ctx);
// REQUIRES: the store is held.
void WriteSealingFile(const StoreGuard& held, const SealingFile& file);

// Whether the code file holds the vault key's wrap.
bool CodeFileHoldsWrap(const StoreContext& ctx);

// What a file locked now is sealed with: the vault key the session holds
// (ctx.seal), and the recovery wrap its mark keeps. The key is the
// session's own, no copy: it lasts while the session holds it, which is the
// whole of an operation run from the inside screen.
struct SealingKey {
  std::reference_wrapper<const Secret> key;
  std::string recoveryWrap;
};

// For the lock: nullopt while sealing is off. Refused while sealing is on
// and the session holds no key, or the sealing file's wrap is spoilt.
std::optional<SealingKey> KeyForSealing(const StoreGuard& held);

}  // namespace tresoria

#endif  // TRESORIA_STORE_VAULT_SEALING_FILE_H_
