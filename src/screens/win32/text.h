#ifndef TRESORIA_SCREENS_WIN32_TEXT_H_
#define TRESORIA_SCREENS_WIN32_TEXT_H_

#include <string>

#include "store/platform/win32/win32_text.h"

namespace tresoria {

// The screens' texts, UTF-8 inside and UTF-16 for the Win32 calls: they are
// only shown, so an ill-formed part is replaced, never thrown.
inline std::wstring Wide(const std::string& utf8) { return Widen(utf8, BadText::kShown); }
inline std::string Utf8(const std::wstring& wide) { return Narrow(wide, BadText::kShown); }

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_WIN32_TEXT_H_
