#ifndef TRESORIA_STORE_PLATFORM_WIN32_WIN32_ERROR_H_
#define TRESORIA_STORE_PLATFORM_WIN32_WIN32_ERROR_H_

#include <string>

#include "store/base/io_error.h"

namespace tresoria {

// Turns a Windows error number (GetLastError) into our error; `path` names
// the file. The only place that maps Windows numbers to kinds.
IoError Win32Error(const std::string& path, unsigned long code);

}  // namespace tresoria

#endif  // TRESORIA_STORE_PLATFORM_WIN32_WIN32_ERROR_H_
