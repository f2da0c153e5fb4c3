#ifndef TRESORIA_STORE_BASE_HEX_H_
#define TRESORIA_STORE_BASE_HEX_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tresoria {

// Two lowercase hex digits a byte, so that a value kept in a line of text
// may hold any byte, spaces and line ends too.
std::string Hex(std::string_view bytes);

// The bytes back, from digits of either case; nullopt for an odd length or
// anything but a hex digit.
std::optional<std::string> Unhex(std::string_view hex);

// The same for raw bytes.
inline std::string Hex(const unsigned char* bytes, size_t size) {
  return Hex(std::string_view(reinterpret_cast<const char*>(bytes), size));
}
// Reads exactly `size` bytes into `out` from 2 * size digits; false (and
// `out` in an unknown state) for anything else.
bool UnhexInto(std::string_view hex, unsigned char* out, size_t size);

}  // namespace tresoria

#endif  // TRESORIA_STORE_BASE_HEX_H_
