#ifndef TRESORIA_STORE_SEALING_H_
#define TRESORIA_STORE_SEALING_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/access_code.h"
#include "store/context.h"
#include "store/guarded_bytes.h"
#include "store/progress.h"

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

// What this run holds while the inside screen is up: the vault key once an
// entry opened it, or the code entered while no key exists yet (so that
// sealing can be turned on without asking for it again). Both live in
// guarded memory and are wiped by Forget(), when the vault is locked again,
// and at destruction.
class SealSession {
 public:
  SealSession() = default;
  SealSession(const SealSession&) = delete;
  SealSession& operator=(const SealSession&) = delete;

  bool HasKey() const { return key_.has_value(); }
  // REQUIRES: HasKey().
  const GuardedBytes& Key() const { return *key_; }
  void Forget();

  // Used by the store's entry checks.
  void HoldKey(GuardedBytes key) { key_ = std::move(key); }
  void HoldCode(const std::string& code);
  // The code held, or "" where none is; the caller wipes the copy.
  std::string Code() const;

 private:
  std::optional<GuardedBytes> key_;
  std::optional<GuardedBytes> code_;
};

// What the inside screen's menu shows.
struct SealingState {
  bool codeSet = false;  // a code file exists: sealing needs a code to wrap under
  bool keyMade = false;  // the code file holds the vault key's wrap
  bool on = false;       // files added now are sealed
};
SealingState ReadSealingState(const StoreContext& ctx);

// Turns sealing on, and returns the recovery key to show once. The first
// time, a vault key is made and wrapped under the code the session holds
// (ctx.sealKdf) and the recovery key; later, the key the session holds is
// wrapped under a fresh recovery key (the old one still opens the files
// sealed before). The code file is written first: a kill between the two
// writes leaves sealing off and the key wrapped under the code. The session
// then holds the key. Refused (Refusal) without a code set or without the
// code or key in the session.
std::string TurnSealingOn(const StoreContext& ctx, SealSession& session);

// Files added from now on are shifted again; sealed files stay sealed, and
// the key stays, until they are taken out.
void StopSealing(const StoreContext& ctx);

// For the lock: null while sealing is off; otherwise the key a file added
// now is sealed with, and *recoveryWrap the wrap its mark keeps. Refused
// while sealing is on and the session holds no key.
const GuardedBytes* KeyForSealing(const StoreGuard& held, std::string* recoveryWrap);

// Enters with the recovery key instead of the code: Granted holds the vault
// key in `session`; a wrong key is a wrong entry (logged, Denied). The wrap is
// read from the sealing file or, where that is gone, from the marks of the
// files listed in the vault.
EntryResult EnterWithRecoveryKey(const StoreContext& ctx, const std::string& recoveryKey,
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

#endif  // TRESORIA_STORE_SEALING_H_
