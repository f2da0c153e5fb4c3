#ifndef TRESORIA_STORE_HEX_H_
#define TRESORIA_STORE_HEX_H_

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

}  // namespace tresoria

#endif  // TRESORIA_STORE_HEX_H_
