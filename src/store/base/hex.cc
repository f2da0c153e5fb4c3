/*
 * Converts bytes to lowercase hex text and back; Unhex sizes its output from the digit count and
 * decodes it through UnhexInto.
 */
#include "store/base/hex.h"

namespace tresoria {

std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    // High nibble first: byte 0xA7 gives "a7".
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool UnhexInto(std::string_view hex, unsigned char* out, size_t size) {
  // The length is checked first, so `out` is never written past `size`; a bad digit found midway
  // leaves the earlier bytes written.
  if (hex.size() != size * 2) return false;
  for (size_t i = 0; i < size; ++i) {
    const int hi = DigitValue(hex[2 * i]), lo = DigitValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return true;
}

std::optional<std::string> Unhex(std::string_view hex) {
  // An odd length can never equal size * 2, so it is rejected before allocating.
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out(hex.size() / 2, '\0');
  if (!UnhexInto(hex, reinterpret_cast<unsigned char*>(out.data()), out.size())) {
    return std::nullopt;
  }
  return out;
}

}  // namespace tresoria
