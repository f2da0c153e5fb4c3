/*
 * Converts between UTF-8 and UTF-16 with the Win32 code-page calls, either strictly or with
 * ill-formed parts replaced for display.
 */
#include "store/platform/win32/win32_text.h"

#include <windows.h>

#include "store/platform/win32/win32_error.h"

namespace tresoria {

std::wstring Widen(const std::string& utf8, BadText bad) {
  if (utf8.empty()) return std::wstring();
  const DWORD flags = bad == BadText::kStrict ? MB_ERR_INVALID_CHARS : 0;
  const int size = static_cast<int>(utf8.size());
  // The first pass only measures: with an explicit length no terminator is counted, so n is
  // exactly the converted size and the second pass fills it.
  const int n = MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, nullptr, 0);
  if (n <= 0) {
    if (bad == BadText::kStrict) throw Win32Error(utf8, GetLastError());
    return std::wstring();
  }
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, out.data(), n);
  return out;
}

std::string Narrow(const std::wstring& utf16, BadText bad) {
  if (utf16.empty()) return std::string();
  const DWORD flags = bad == BadText::kStrict ? WC_ERR_INVALID_CHARS : 0;
  const int size = static_cast<int>(utf16.size());
  const int n =
      WideCharToMultiByte(CP_UTF8, flags, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) {
    // Named as it would be shown, with U+FFFD where it does not convert.
    if (bad == BadText::kStrict) throw Win32Error(Narrow(utf16, BadText::kShown), GetLastError());
    return std::string();
  }
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, flags, utf16.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace tresoria
