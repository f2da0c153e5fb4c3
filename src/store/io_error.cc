/*
 * Turns error numbers into IoError values and their messages. IoErrorMessage names a few numbers
 * and falls back to "I/O error N". PosixError folds several errno values into one IoError number
 * each and passes any other errno through IoError::Other.
 */
#include "store/io_error.h"

#include <cerrno>

namespace tresoria {

std::string IoErrorMessage(int number) {
  switch (number) {
    case 2:
      return "File not found";
    case 3:
      return "Invalid filename";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    case 100:
      return "Read beyond end of file";
    case 101:
      return "Disk full";
    case 106:
      return "Invalid numeric input";
    default:
      // Any number not named above gets a generic message, e.g. 7 gives "I/O error 7".
      return "I/O error " + std::to_string(number);
  }
}

// Delegates, so the message always comes from IoErrorMessage.
IoError::IoError(int number, std::string path)
    : IoError(number, IoErrorMessage(number), std::move(path)) {}

IoError::IoError(int number, std::string message, std::string path)
    : StoreFailure(std::move(message)), number_(number), path_(std::move(path)) {}

// Skips IoErrorMessage: Other(2, p) gives "I/O error 2", not "File not found".
IoError IoError::Other(int number, std::string path) {
  return IoError(number, "I/O error " + std::to_string(number), std::move(path));
}

IoError PosixError(const std::string& path, int err) {
  switch (err) {
    case ENOENT:
      return IoError(IoError::kFileNotFound, path);
    case ENOTDIR:
      return IoError(IoError::kInvalidFilename, path);
    case EMFILE:
    case ENFILE:
      return IoError(IoError::kTooManyOpenFiles, path);
    case EACCES:
    case EPERM:
    // A folder where a file was wanted reads as access denied, like the three other errno values
    // here.
    case EISDIR:
    case EROFS:
      return IoError(IoError::kAccessDenied, path);
    case ENOSPC:
      return IoError(IoError::kDiskFull, path);
    default:
      // The errno itself becomes the IoError's number.
      return IoError::Other(err, path);
  }
}

}  // namespace tresoria
