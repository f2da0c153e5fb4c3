/*
 * Turns a SealNote into the dotted seal= token and back, and builds the bytes the seal's tag
 * covers beside the file's bytes.
 */
#include "store/seal/seal_note.h"

#include <vector>

#include "store/base/hex.h"

namespace tresoria {
namespace {

// A wrap line is under 200 bytes; a longer one was not written by us.
constexpr size_t kMostWrapBytes = 512;

// There is always at least one part: "" gives one empty part and "a..b" gives three, the middle
// one empty.
std::vector<std::string_view> SplitDots(std::string_view field) {
  std::vector<std::string_view> parts;
  while (true) {
    const size_t dot = field.find('.');
    parts.push_back(field.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    field.remove_prefix(dot + 1);
  }
}

}  // namespace

std::string FormatSealField(const SealNote& note) {
  std::string field = std::to_string(note.version) + "." +
                      Hex(note.nonce.data(), note.nonce.size()) + "." +
                      Hex(note.tag.data(), note.tag.size()) + ".";
  if (note.version >= 2) field += KeyIdHex(note.keyId) + ".";
  return field + Hex(note.recoveryWrap);
}

std::optional<SealNote> ParseSealField(std::string_view field) {
  const std::vector<std::string_view> parts = SplitDots(field);
  SealNote note;
  // The count of parts and the version are checked together, so a "1" with five parts or a "2"
  // with four is refused.
  if (parts.size() == 4 && parts[0] == "1") {
    note.version = kSealVersionFirst;
  } else if (parts.size() == 5 && parts[0] == "2") {
    note.version = kSealVersion;
    const std::optional<KeyId> id = ParseKeyId(parts[3]);
    if (!id) return std::nullopt;
    note.keyId = *id;
  } else {
    return std::nullopt;
  }
  // The wrap is the last part in both versions; its length is checked before Unhex, so no more
  // than 1024 hex digits are ever decoded.
  const std::string_view wrap = parts.back();
  if (!UnhexInto(parts[1], note.nonce.data(), note.nonce.size()) ||
      !UnhexInto(parts[2], note.tag.data(), note.tag.size()) || wrap.size() > 2 * kMostWrapBytes) {
    return std::nullopt;
  }
  std::optional<std::string> line = Unhex(wrap);
  if (!line || line->empty()) return std::nullopt;
  note.recoveryWrap = std::move(*line);
  return note;
}

std::string SealAdditionalData(const SealNote& note) {
  std::string ad = "tresoria sealed " + std::to_string(note.version) + "\n";
  // Each piece is one line, so the joins cannot be moved.
  if (note.version >= 2) ad += KeyIdHex(note.keyId) + "\n" + note.restore + "\n";
  return ad + note.recoveryWrap;
}

}  // namespace tresoria
