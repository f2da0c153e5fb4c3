#include "store/seal/seal_note.h"

#include "store/base/hex.h"

namespace tresoria {
namespace {

constexpr std::string_view kVersion = "1";
// A wrap line is under 200 bytes; a longer one was not written by us.
constexpr size_t kMostWrapBytes = 512;

}  // namespace

std::string FormatSealField(const SealNote& note) {
  return std::string(kVersion) + "." + Hex(note.nonce.data(), note.nonce.size()) + "." +
         Hex(note.tag.data(), note.tag.size()) + "." + Hex(note.recoveryWrap);
}

std::optional<SealNote> ParseSealField(std::string_view field) {
  SealNote note;
  const auto next = [&field](std::string_view* part) {
    const size_t dot = field.find('.');
    *part = field.substr(0, dot);
    field.remove_prefix(dot == std::string_view::npos ? field.size() : dot + 1);
    return dot != std::string_view::npos;
  };
  std::string_view version, nonce, tag, wrap;
  if (!next(&version) || version != kVersion || !next(&nonce) || !next(&tag) || next(&wrap)) {
    return std::nullopt;
  }
  if (!UnhexInto(nonce, note.nonce.data(), note.nonce.size()) ||
      !UnhexInto(tag, note.tag.data(), note.tag.size()) || wrap.size() > 2 * kMostWrapBytes) {
    return std::nullopt;
  }
  std::optional<std::string> line = Unhex(wrap);
  if (!line || line->empty()) return std::nullopt;
  note.recoveryWrap = std::move(*line);
  return note;
}

std::string SealAdditionalData(const SealNote& note) {
  return "tresoria sealed " + std::string(kVersion) + "\n" + note.recoveryWrap;
}

}  // namespace tresoria
