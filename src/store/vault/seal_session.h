#ifndef TRESORIA_STORE_VAULT_SEAL_SESSION_H_
#define TRESORIA_STORE_VAULT_SEAL_SESSION_H_

#include <optional>

#include "store/seal/secret.h"

namespace tresoria {

// What this run holds while the inside screen is up: the vault key once an
// entry opened it, or the code entered while no key exists yet (so that
// sealing can be turned on without asking for it again). Both are Secrets,
// wiped by Forget(), when the vault is locked again, and at destruction; a
// reference given out lasts until then.
class SealSession {
 public:
  SealSession() = default;
  SealSession(const SealSession&) = delete;
  SealSession& operator=(const SealSession&) = delete;

  bool HasKey() const { return key_.has_value(); }
  // REQUIRES: HasKey().
  const Secret& Key() const { return *key_; }
  bool HasCode() const { return code_.has_value(); }
  // REQUIRES: HasCode().
  const Secret& Code() const { return *code_; }
  void Forget();

  // Used by the store's entry checks.
  void HoldKey(Secret key) { key_ = std::move(key); }
  // Keeps a copy of its own, in guarded memory as the code is.
  void HoldCode(const Secret& code) { code_.emplace(code.View()); }

 private:
  std::optional<Secret> key_;
  std::optional<Secret> code_;
};

}  // namespace tresoria

#endif  // TRESORIA_STORE_VAULT_SEAL_SESSION_H_
