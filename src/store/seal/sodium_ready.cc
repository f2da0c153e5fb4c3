#include "store/seal/sodium_ready.h"

#include <sodium.h>

#include "store/base/io_error.h"

namespace tresoria {

void EnsureSodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw IoError::Other(ErrorKind::kNotSupported, kNoCryptoNumber, "libsodium");
}

}  // namespace tresoria
