#ifndef TRESORIA_SCREENS_WIN32_TEXT_H_
#define TRESORIA_SCREENS_WIN32_TEXT_H_

#include <string>

namespace tresoria {

// The store's texts are UTF-8 on Windows; the Win32 calls take UTF-16.
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_WIN32_TEXT_H_
