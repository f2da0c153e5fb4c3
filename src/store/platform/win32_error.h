#ifndef TRESORIA_STORE_PLATFORM_WIN32_ERROR_H_
#define TRESORIA_STORE_PLATFORM_WIN32_ERROR_H_

#include <string>

#include "store/io_error.h"

namespace tresoria {

// Turns a Windows error number (GetLastError) into our error; `path` names
// the file. The only place that maps Windows numbers to kinds.
IoError Win32Error(const std::string& path, unsigned long code);

// Names cross the platform's edge here: UTF-8 inside, UTF-16 for Windows.
// A name that is not valid UTF-8 (or UTF-16) throws, naming `path`.
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);

}  // namespace tresoria

#endif  // TRESORIA_STORE_PLATFORM_WIN32_ERROR_H_
