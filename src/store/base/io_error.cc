/*
 * Builds IoError values whose text comes from the fixed error table, from the generic "I/O error
 * N" form, or from a caller's own message.
 */
#include "store/base/io_error.h"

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
    default:
      // Any number outside the table, 38 for example, reads "I/O error 38".
      return "I/O error " + std::to_string(number);
  }
}

IoError::IoError(ErrorKind kind, int number, std::string path)
    : IoError(kind, number, IoErrorMessage(number), std::move(path)) {}

// The only constructor that stores the fields; the public constructor and both factories pass
// through it and differ only in the message.
IoError::IoError(ErrorKind kind, int number, std::string message, std::string path)
    : StoreFailure(std::move(message)), kind_(kind), number_(number), path_(std::move(path)) {}

IoError IoError::Other(ErrorKind kind, int number, std::string path) {
  return IoError(kind, number, "I/O error " + std::to_string(number), std::move(path));
}

IoError IoError::WithMessage(ErrorKind kind, int number, std::string message, std::string path) {
  return IoError(kind, number, std::move(message), std::move(path));
}

IoError SharedStoreFile(const std::string& path) {
  // It carries number 5 with its own text, so it reads differently from the table's "File access
  // denied".
  return IoError::WithMessage(ErrorKind::kAccessDenied, IoError::kAccessDenied,
                              "Store file has another name or owner", path);
}

}  // namespace tresoria
