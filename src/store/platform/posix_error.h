#ifndef TRESORIA_STORE_PLATFORM_POSIX_ERROR_H_
#define TRESORIA_STORE_PLATFORM_POSIX_ERROR_H_

#include <string>

#include "store/io_error.h"

namespace tresoria {

// Maps an errno value to the error table's number and a kind; `path` names
// the file.
IoError PosixError(const std::string& path, int err);

}  // namespace tresoria

#endif  // TRESORIA_STORE_PLATFORM_POSIX_ERROR_H_
