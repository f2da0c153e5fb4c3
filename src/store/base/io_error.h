#ifndef TRESORIA_STORE_BASE_IO_ERROR_H_
#define TRESORIA_STORE_BASE_IO_ERROR_H_

#include <stdexcept>
#include <string>

namespace tresoria {

// Base of every failure that ends a handler and goes to the error box.
// what() is the text the user reads, before the error box's full-stop rule.
class StoreFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What kind of failure an IoError is, so that no caller compares error
// numbers (which differ between platforms and collide across them).
enum class ErrorKind {
  kNotFound,
  kAccessDenied,
  kDiskFull,
  kNotSupported,
  kTooLong,
  kBusy,
  kOther
};

// An input/output failure: a kind, and the number and message of the error
// table ("File not found" is 2, "Disk full" is 101, others "I/O error %d").
class IoError : public StoreFailure {
 public:
  // One of the table's own numbers, with the table's message.
  IoError(ErrorKind kind, int number, std::string path);
  // Any other failure: `number` is shown as "I/O error %d" even where it
  // coincides with a table number (EIO is 5, yet not "File access denied").
  static IoError Other(ErrorKind kind, int number, std::string path);
  // A message of our own beside the number.
  static IoError WithMessage(ErrorKind kind, int number, std::string message, std::string path);

  ErrorKind kind() const { return kind_; }
  int number() const { return number_; }
  // The file the failing call was about; kept for diagnostics, never shown.
  const std::string& path() const { return path_; }

  bool IsNotFound() const { return kind_ == ErrorKind::kNotFound; }
  bool IsAccessDenied() const { return kind_ == ErrorKind::kAccessDenied; }
  bool IsDiskFull() const { return kind_ == ErrorKind::kDiskFull; }
  bool IsNotSupported() const { return kind_ == ErrorKind::kNotSupported; }
  bool IsTooLong() const { return kind_ == ErrorKind::kTooLong; }
  bool IsBusy() const { return kind_ == ErrorKind::kBusy; }

  static constexpr int kFileNotFound = 2;
  static constexpr int kInvalidFilename = 3;
  static constexpr int kTooManyOpenFiles = 4;
  static constexpr int kAccessDenied = 5;
  static constexpr int kReadBeyondEnd = 100;
  static constexpr int kDiskFull = 101;

 private:
  IoError(ErrorKind kind, int number, std::string message, std::string path);

  ErrorKind kind_;
  int number_;
  std::string path_;
};

// A request the store declines on purpose (a file it must not lock, say).
class Refusal : public StoreFailure {
 public:
  using StoreFailure::StoreFailure;
};

// The message of the error table for `number`.
std::string IoErrorMessage(int number);

// A store file that is a hard link or another account's file: writing it
// would write another file, so it is refused.
IoError SharedStoreFile(const std::string& path);

}  // namespace tresoria

#endif  // TRESORIA_STORE_BASE_IO_ERROR_H_
