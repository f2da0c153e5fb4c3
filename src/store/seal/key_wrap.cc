/*
 * Wraps the vault key into one-line text records and opens them again. A code wrap derives its key
 * from the access code with Argon2id and writes the cost and salt into the line. A recovery wrap
 * derives its key from a base32 recovery key through crypto_kdf and names the vault key by its
 * KeyId. Both are written by Seal, which encrypts with XChaCha20-Poly1305 and authenticates
 * everything before " key=", and are read back by Open once the caller has parsed its own head.
 * Parsing is strict: a malformed line gives kNotAWrap, and a failed decryption gives kWrongSecret.
 */
#include "store/seal/key_wrap.h"

#include <sodium.h>

#include <charconv>
#include <cstring>
#include <string_view>

#include "store/base/hex.h"
#include "store/seal/crypto_error.h"
#include "store/seal/key_id.h"
#include "store/seal/sodium_ready.h"

namespace tresoria {
namespace {

// Five bits per symbol, rounded up: a 32-byte key gives 52 symbols, the last carrying one data bit
// and four zero bits.
constexpr size_t kRecoverySymbols = (kRecoveryKeyBytes * 8 + 4) / 5;
constexpr char kBase32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr char kCodePrefix[] = "seal1 argon2id ";
// Recovery wraps made before keys were named have no "id=".
constexpr char kRecoveryPrefixFirst[] = "seal1 recovery ";
constexpr char kRecoveryPrefix[] = "seal2 recovery ";

// Reads "<name>=<hex>" of exactly `size` bytes, then a space or the end.
bool ReadHex(std::string_view& rest, std::string_view name, unsigned char* out, size_t size) {
  // The name must be followed by '='; a bare name at the end is rejected.
  if (!rest.starts_with(name) || rest.size() <= name.size() || rest[name.size()] != '=') {
    return false;
  }
  rest.remove_prefix(name.size() + 1);
  // With no space the value runs to the end; find's npos is clamped to the size.
  const size_t end = std::min(rest.find(' '), rest.size());
  if (!UnhexInto(rest.substr(0, end), out, size)) return false;
  rest.remove_prefix(end == rest.size() ? end : end + 1);
  return true;
}

bool ReadNumber(std::string_view& rest, std::string_view name, uint64_t* value) {
  if (!rest.starts_with(name) || rest.size() <= name.size() || rest[name.size()] != '=') {
    return false;
  }
  rest.remove_prefix(name.size() + 1);
  const auto [next, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), *value);
  // A number must be followed by a space, because t and m are always followed by another field; no
  // digits, overflow or the end of the line all fail.
  if (ec != std::errc() || next == rest.data() + rest.size() || *next != ' ') return false;
  rest.remove_prefix(next - rest.data() + 1);
  return true;
}

// Encrypts the vault key under `wrapKey`; what comes before " key=" is the
// additional data, so every parameter is checked on the way back.
std::string Seal(const std::string& head, const Secret& vaultKey, const Secret& wrapKey) {
  unsigned char nonce[kWrapNonceBytes];
  randombytes_buf(nonce, sizeof nonce);
  // A fresh random nonce for each wrap, written in the clear but covered by the additional data.
  const std::string ad = head + "nonce=" + Hex(nonce, sizeof nonce);
  unsigned char wrapped[kWrappedKeyBytes];
  CheckSodium(
      crypto_aead_xchacha20poly1305_ietf_encrypt(wrapped, nullptr, vaultKey.data(), vaultKey.size(),
                                                 reinterpret_cast<const unsigned char*>(ad.data()),
                                                 ad.size(), nullptr, nonce, wrapKey.data()),
      CryptoFailure::kWrapNotMade);
  return ad + " key=" + Hex(wrapped, sizeof wrapped);
}

UnwrapResult Open(const std::string& line, std::string_view rest, const Secret& wrapKey,
                  Secret* vaultKey) {
  unsigned char nonce[kWrapNonceBytes];
  unsigned char wrapped[kWrappedKeyBytes];
  if (!ReadHex(rest, "nonce", nonce, sizeof nonce)) return UnwrapResult::kNotAWrap;
  // rest now begins after the nonce's trailing space, so this length ends the additional data just
  // before " key=", matching what Seal authenticated.
  const size_t adSize = line.size() - rest.size() - 1;
  if (!ReadHex(rest, "key", wrapped, sizeof wrapped) || !rest.empty()) {
    return UnwrapResult::kNotAWrap;
  }
  // Decrypted into a local Secret, so *vaultKey is left unchanged unless the tag checks.
  Secret key(kSealKeyBytes);
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          key.data(), nullptr, nullptr, wrapped, sizeof wrapped,
          reinterpret_cast<const unsigned char*>(line.data()), adSize, nonce,
          wrapKey.data()) != 0) {
    return UnwrapResult::kWrongSecret;
  }
  *vaultKey = std::move(key);
  return UnwrapResult::kOpened;
}

// The key a code wraps under, from Argon2id with the line's own limits.
Secret CodeKey(const Secret& code, const unsigned char* salt, uint64_t ops, uint64_t memKiB) {
  Secret key(kSealKeyBytes);
  const std::string_view text = code.View();
  // memKiB comes from the line, so wrapping and unwrapping both derive with the same rounded KiB
  // value.
  CheckSodium(crypto_pwhash(key.data(), key.size(), text.data(), text.size(), salt, ops,
                            static_cast<size_t>(memKiB * 1024), crypto_pwhash_ALG_ARGON2ID13),
              CryptoFailure::kCodeKeyNotDerived);
  return key;
}

// A symbol as the key is written: upper case, and the digits a hand or an
// eye takes for the letters that look like them (0, 1, 8) read as those
// letters, which the key holds in their place.
char AsWritten(char c) {
  switch (c) {
    case '0':
      return 'O';
    case '1':
      return 'I';
    case '8':
      return 'B';
  }
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The recovery key's own 32 bytes, from its written form.
std::optional<Secret> RecoveryBytes(const Secret& text) {
  Secret bytes(kRecoveryKeyBytes);
  size_t symbols = 0;
  unsigned bits = 0, buffer = 0, out = 0;
  for (char c : text.View()) {
    // Spaces and dashes are skipped anywhere, so the grouping need not match the one
    // NewRecoveryKey wrote.
    if (c == ' ' || c == '-') continue;
    // '\0' is excluded because strchr would find the alphabet's terminator.
    const char* at = c == '\0' ? nullptr : std::strchr(kBase32, AsWritten(c));
    // Any other character, or more symbols than a key has, fails the whole read.
    if (at == nullptr || ++symbols > kRecoverySymbols) return std::nullopt;
    buffer = (buffer << 5) | static_cast<unsigned>(at - kBase32);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      if (out < kRecoveryKeyBytes) bytes.data()[out++] = static_cast<unsigned char>(buffer >> bits);
      buffer &= (1u << bits) - 1;
    }
  }
  // The last symbol's spare bits are written as zeros.
  if (symbols != kRecoverySymbols || out != kRecoveryKeyBytes || buffer != 0) return std::nullopt;
  return bytes;
}

Secret RecoveryWrapKey(const Secret& recovery) {
  Secret key(kSealKeyBytes);
  // Subkey 1 under kRecoveryContext; the recovery key's own bytes never serve directly as the wrap
  // key.
  CheckSodium(
      crypto_kdf_derive_from_key(key.data(), key.size(), 1, kRecoveryContext, recovery.data()),
      CryptoFailure::kRecoveryKeyNotMade);
  return key;
}

// After the prefix: a named wrap's "id=<hex> " read into *id; a first one's
// nothing. False where the line is neither.
bool ReadRecoveryHead(std::string_view& rest, std::optional<KeyId>* id) {
  // The first form carries no id; *id is cleared so that a caller's earlier value cannot remain.
  if (rest.starts_with(kRecoveryPrefixFirst)) {
    rest.remove_prefix(std::strlen(kRecoveryPrefixFirst));
    id->reset();
    return true;
  }
  if (!rest.starts_with(kRecoveryPrefix)) return false;
  rest.remove_prefix(std::strlen(kRecoveryPrefix));
  KeyId named{};
  // The id must be exactly 16 bytes of hex, followed by a space or the end.
  if (!ReadHex(rest, "id", named.data(), named.size())) return false;
  *id = named;
  return true;
}

}  // namespace

Secret NewVaultKey() {
  Secret key(kSealKeyBytes);
  // The vault key is random, not derived, so only its wraps can bring it back.
  randombytes_buf(key.data(), key.size());
  return key;
}

Secret NewRecoveryKey() {
  EnsureSodium();
  Secret bytes(kRecoveryKeyBytes);
  randombytes_buf(bytes.data(), bytes.size());
  // The symbols and a dash between groups of four.
  Secret text = Secret::WithRoom(kRecoverySymbols + (kRecoverySymbols - 1) / 4);
  unsigned bits = 0, buffer = 0;
  size_t symbols = 0;
  auto put = [&](unsigned value) {
    // A dash goes before the fifth, ninth and each later fourth symbol: 52 symbols give 13 groups
    // and 12 dashes, which WithRoom above sized for.
    if (symbols > 0 && symbols % 4 == 0) text.Append('-');
    text.Append(kBase32[value & 31]);
    ++symbols;
  };
  for (size_t i = 0; i < bytes.size(); ++i) {
    buffer = (buffer << 8) | bytes.data()[i];
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      put(buffer >> bits);
      buffer &= (1u << bits) - 1;
    }
  }
  // Leftover bits go into the high end of one last symbol, padded with zeros, which RecoveryBytes
  // requires.
  if (bits > 0) put(buffer << (5 - bits));
  return text;
}

bool IsCodeWrap(const std::string& line) { return line.starts_with(kCodePrefix); }

bool IsRecoveryWrap(const std::string& line) {
  std::string_view rest(line);
  std::optional<KeyId> id;
  if (!ReadRecoveryHead(rest, &id)) return false;
  unsigned char nonce[kWrapNonceBytes];
  unsigned char wrapped[kWrappedKeyBytes];
  // Checks the full syntax without decrypting, so a line can be recognised without its secret.
  return ReadHex(rest, "nonce", nonce, sizeof nonce) &&
         ReadHex(rest, "key", wrapped, sizeof wrapped) && rest.empty();
}

std::optional<KeyId> KeyIdOfWrap(const std::string& line) {
  std::string_view rest(line);
  std::optional<KeyId> id;
  // nullopt both for a line that is no recovery wrap and for a first-form wrap, which carries no
  // id.
  if (!IsRecoveryWrap(line) || !ReadRecoveryHead(rest, &id)) return std::nullopt;
  return id;
}

std::string WrapUnderCode(const Secret& vaultKey, const Secret& code, const KdfLimits& limits) {
  EnsureSodium();
  unsigned char salt[kWrapSaltBytes];
  randombytes_buf(salt, sizeof salt);
  // The line records KiB, rounded down: a memLimit of 67108864 bytes is written m=65536, and both
  // sides derive with that value.
  const uint64_t memKiB = limits.memLimit / 1024;
  const Secret key = CodeKey(code, salt, limits.opsLimit, memKiB);
  const std::string head = std::string(kCodePrefix) + "t=" + std::to_string(limits.opsLimit) +
                           " m=" + std::to_string(memKiB) + " salt=" + Hex(salt, sizeof salt) + " ";
  // The head ends in a space, so Seal's "nonce=" follows as the next field.
  return Seal(head, vaultKey, key);
}

std::string WrapUnderRecovery(const Secret& vaultKey, const Secret& recoveryKey) {
  EnsureSodium();
  const std::optional<Secret> bytes = RecoveryBytes(recoveryKey);
  // An unreadable recovery key throws here, while UnwrapWithRecovery answers kWrongSecret for the
  // same text.
  if (!bytes) throw CryptoError(CryptoFailure::kRecoveryKeyUnread);
  const Secret key = RecoveryWrapKey(*bytes);
  // Always the named seal2 form, with the id of the key being wrapped.
  return Seal(std::string(kRecoveryPrefix) + "id=" + KeyIdHex(KeyIdOf(vaultKey)) + " ", vaultKey,
              key);
}

UnwrapResult UnwrapWithCode(const std::string& line, const Secret& code, Secret* vaultKey) {
  EnsureSodium();
  std::string_view rest(line);
  if (!rest.starts_with(kCodePrefix)) return UnwrapResult::kNotAWrap;
  rest.remove_prefix(std::strlen(kCodePrefix));
  uint64_t ops = 0, memKiB = 0;
  unsigned char salt[kWrapSaltBytes];
  if (!ReadNumber(rest, "t", &ops) || !ReadNumber(rest, "m", &memKiB) ||
      !ReadHex(rest, "salt", salt, sizeof salt)) {
    return UnwrapResult::kNotAWrap;
  }
  // The line's own cost is bounded before Argon2id runs; a value out of range counts as not a wrap
  // rather than as a wrong code.
  if (ops < kLeastWrapOps || ops > kMostWrapOps || memKiB < kLeastWrapKiB ||
      memKiB > kMostWrapKiB) {
    return UnwrapResult::kNotAWrap;
  }
  // A wrong code still derives a key; only Open's tag check tells it apart.
  const Secret key = CodeKey(code, salt, ops, memKiB);
  return Open(line, rest, key, vaultKey);
}

UnwrapResult UnwrapWithRecovery(const std::string& line, const Secret& recoveryKey,
                                Secret* vaultKey) {
  EnsureSodium();
  std::string_view rest(line);
  std::optional<KeyId> id;
  if (!ReadRecoveryHead(rest, &id)) return UnwrapResult::kNotAWrap;
  const std::optional<Secret> bytes = RecoveryBytes(recoveryKey);
  // Text that is no recovery key at all is answered as a wrong secret, not as an error.
  if (!bytes) return UnwrapResult::kWrongSecret;
  const Secret key = RecoveryWrapKey(*bytes);
  Secret opened(kSealKeyBytes);
  const UnwrapResult result = Open(line, rest, key, &opened);
  if (result != UnwrapResult::kOpened) return result;
  // The name is authenticated with the key, so only a line we did not write
  // opens to a key of another name.
  if (id && KeyIdOf(opened) != *id) return UnwrapResult::kNotAWrap;
  *vaultKey = std::move(opened);
  return UnwrapResult::kOpened;
}

}  // namespace tresoria
