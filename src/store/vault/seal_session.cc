#include "store/vault/seal_session.h"

#include <cstring>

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

}  // namespace tresoria
