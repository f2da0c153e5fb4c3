#include "store/sealing.h"

#include <cstring>

#include "store/io_error.h"

namespace tresoria {

void SealSession::Forget() {
  key_.reset();
  code_.reset();
}

void SealSession::HoldCode(const std::string& code) {
  GuardedBytes bytes(code.size() + 1);
  std::memcpy(bytes.data(), code.data(), code.size());
  code_ = std::move(bytes);
}

std::string SealSession::Code() const {
  if (!code_) return "";
  return std::string(reinterpret_cast<const char*>(code_->data()), code_->size() - 1);
}

SealingState ReadSealingState(const StoreContext&) { return {}; }

std::string TurnSealingOn(const StoreContext&, SealSession&) {
  throw Refusal("Sealing is not ready yet");
}

void StopSealing(const StoreContext&) { throw Refusal("Sealing is not ready yet"); }

EntryResult EnterWithRecoveryKey(const StoreContext&, const std::string&, SealSession&) {
  return EntryResult::Denied;
}

SealPassResult SealFilesInVault(
    const StoreContext&,
    const std::function<void(const std::string&, const std::function<void(const ProgressFn&)>&)>&) {
  return {};
}

}  // namespace tresoria
