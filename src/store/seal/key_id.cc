/*
 * Derives, prints and parses the short public name of a vault key.
 */
#include "store/seal/key_id.h"

#include "store/base/hex.h"
#include "store/seal/crypto_error.h"
#include "store/seal/sodium_ready.h"

namespace tresoria {

static_assert(crypto_kdf_KEYBYTES == 32, "the 32-byte vault key is a crypto_kdf master key");

KeyId KeyIdOf(const Secret& key) {
  EnsureSodium();
  KeyId id{};
  // Subkey number 1 under the fixed context, so the same key always gives the same id.
  CheckSodium(crypto_kdf_derive_from_key(id.data(), id.size(), 1, kKeyIdContext, key.data()),
              CryptoFailure::kKeyIdNotMade);
  return id;
}

std::string KeyIdHex(const KeyId& id) { return Hex(id.data(), id.size()); }

std::optional<KeyId> ParseKeyId(std::string_view hex) {
  KeyId id{};
  // Anything that does not fill the id's 16 bytes exactly is rejected.
  if (!UnhexInto(hex, id.data(), id.size())) return std::nullopt;
  return id;
}

}  // namespace tresoria
