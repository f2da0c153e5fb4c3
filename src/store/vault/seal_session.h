#ifndef TRESORIA_STORE_VAULT_SEAL_SESSION_H_
#define TRESORIA_STORE_VAULT_SEAL_SESSION_H_

#include <optional>
#include <string>

#include "store/seal/guarded_bytes.h"

namespace tresoria {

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

}  // namespace tresoria

#endif  // TRESORIA_STORE_VAULT_SEAL_SESSION_H_
