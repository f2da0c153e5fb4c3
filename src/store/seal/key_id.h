#ifndef TRESORIA_STORE_SEAL_KEY_ID_H_
#define TRESORIA_STORE_SEAL_KEY_ID_H_

#include <sodium.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "store/seal/secret.h"

namespace tresoria {

// The name a vault key goes by in the sealing file and in every sealed
// file's mark, so that a key and the files sealed under it are matched
// without the key. It is a subkey of the vault key (crypto_kdf, context
// "vaultkid", subkey 1): the key cannot be had from it.
inline constexpr size_t kKeyIdBytes = 16;
inline constexpr char kKeyIdContext[] = "vaultkid";
static_assert(kKeyIdBytes >= crypto_kdf_BYTES_MIN && kKeyIdBytes <= crypto_kdf_BYTES_MAX);
static_assert(sizeof kKeyIdContext - 1 == crypto_kdf_CONTEXTBYTES);

using KeyId = std::array<unsigned char, kKeyIdBytes>;

// REQUIRES: key is the 32-byte vault key. Throws CryptoError
// (kKeyIdNotMade) where libsodium fails.
KeyId KeyIdOf(const Secret& key);

// 32 lowercase hex digits, and back; nullopt for anything else.
std::string KeyIdHex(const KeyId& id);
std::optional<KeyId> ParseKeyId(std::string_view hex);

}  // namespace tresoria

#endif  // TRESORIA_STORE_SEAL_KEY_ID_H_
