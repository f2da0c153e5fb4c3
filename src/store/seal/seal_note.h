#ifndef TRESORIA_STORE_SEAL_SEAL_NOTE_H_
#define TRESORIA_STORE_SEAL_SEAL_NOTE_H_

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tresoria {

// What a sealed file's mark holds beside the plain record: the format's
// version, the nonce it was sealed under, the tag over its bytes, and the
// vault key wrapped under the recovery key, so that the file opens again
// while the recovery key is known whatever became of the store.
struct SealNote {
  std::array<unsigned char, 24> nonce{};
  std::array<unsigned char, 16> tag{};
  std::string recoveryWrap;  // a wrap line (see key_wrap.h)
};

// The note as one token with no space: "1.<nonce hex>.<tag hex>.<wrap hex>",
// the value of a mark's "seal=" field on every platform, which keeps it as
// it is without reading it.
std::string FormatSealField(const SealNote& note);
// nullopt for anything else (another version included).
std::optional<SealNote> ParseSealField(std::string_view field);

// What the tag covers beside the bytes: the format's version and the
// recovery wrap, so that a changed mark is refused like a changed byte.
std::string SealAdditionalData(const SealNote& note);

}  // namespace tresoria

#endif  // TRESORIA_STORE_SEAL_SEAL_NOTE_H_
