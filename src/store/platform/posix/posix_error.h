#ifndef TRESORIA_STORE_PLATFORM_POSIX_POSIX_ERROR_H_
#define TRESORIA_STORE_PLATFORM_POSIX_POSIX_ERROR_H_

#include <string>

#include "store/base/io_error.h"

namespace tresoria {

// Maps an errno value to the error table's number and a kind; `path` names
// the file.
IoError PosixError(const std::string& path, int err);

// A link, FIFO, device, socket or folder where one of the store's files (or a
// file to lock) must be: refused rather than followed or waited on.
IoError NotRegularFile(const std::string& path);

}  // namespace tresoria

#endif  // TRESORIA_STORE_PLATFORM_POSIX_POSIX_ERROR_H_
