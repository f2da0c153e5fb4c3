#ifndef TRESORIA_STORE_VAULT_SEALING_H_
#define TRESORIA_STORE_VAULT_SEALING_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/base/progress.h"
#include "store/hold/context.h"
#include "store/seal/secret.h"
#include "store/vault/entry_result.h"
#include "store/vault/seal_session.h"

namespace tresoria {

// What sealing does, turned on, off and over the files already in the vault,
// and the entry with the recovery key. Where each copy of the key stands is
// said in sealing_file.h.

// What the inside screen's menu shows.
struct SealingState {
  bool codeSet = false;  // a code file exists: sealing needs a code to wrap under
  bool keyMade = false;  // the code file holds the vault key's wrap
  bool on = false;       // files added now are sealed
};
SealingState ReadSealingState(const StoreContext& ctx);

// Turns sealing on, and returns the recovery key to show once. One vault
// key at a time: where the session holds none, the key is made afresh only
// while no listed file is sealed; otherwise it is the one `recoveryKey`
// opens (from the sealing file or a sealed file's mark), and without one
// the answer is nullopt, nothing changed: the caller asks for the recovery
// key of the files already sealed and calls again. The key is wrapped under
// the code the session holds (ctx.sealKdf) and under a fresh recovery key;
// an old recovery key still opens the files sealed before. The code file
// is written first: a kill between the two writes leaves sealing off and
// the key wrapped under the code. The session then holds the key. Refused
// (Refusal) without a code set, without the code or key in the session, for
// a recovery key that opens nothing, and while a listed file names another
// key than the one held.
std::optional<Secret> TurnSealingOn(const StoreContext& ctx, SealSession& session,
                                    const Secret* recoveryKey = nullptr);

// Files added from now on are shifted again; sealed files stay sealed, and
// the key stays, until they are taken out.
void StopSealing(const StoreContext& ctx);

// Enters with the recovery key instead of the code: Granted holds the vault
// key in `session`; a wrong key is a wrong entry (logged, Denied). The wrap is
// read from the sealing file or, where that is gone, from the marks of the
// files listed in the vault.
EntryResult EnterWithRecoveryKey(const StoreContext& ctx, const Secret& recoveryKey,
                                 SealSession& session);

// Turns each listed shifted file into a sealed one, one file at a time, each
// in one crash-safe replace. `withProgress(name, work)` runs work(progress)
// for each file (the screen's progress box with Cancel); a cancel ends the
// pass with the file at hand left shifted. Files that fail stay as they were
// and are named in the result; missing and plain ones are passed over.
struct SealPassResult {
  int sealed = 0;
  std::vector<std::string> failed;  // "name: message"
  bool cancelled = false;
};
SealPassResult SealFilesInVault(
    const StoreContext& ctx,
    const std::function<void(const std::string& name,
                             const std::function<void(const ProgressFn&)>& work)>& withProgress);

}  // namespace tresoria

#endif  // TRESORIA_STORE_VAULT_SEALING_H_
