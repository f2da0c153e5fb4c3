/*
 * Reads %LOCALAPPDATA% as wide text and returns it as UTF-8.
 */
#include "store/platform/win32/win32_folders.h"

#include <windows.h>

#include "store/platform/win32/win32_error.h"
#include "store/platform/win32/win32_text.h"

namespace tresoria {

std::string LocalAppDataFolder() {
  // The size query counts the terminator; the second call returns the length without it, which
  // resize trims to.
  DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
  if (n == 0) throw Win32Error("%LOCALAPPDATA%", GetLastError());
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), n);
  if (n == 0) throw Win32Error("%LOCALAPPDATA%", GetLastError());
  value.resize(n);
  return Narrow(value);
}

}  // namespace tresoria
