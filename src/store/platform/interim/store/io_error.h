// Stand-in for the shared error type until it lands; the Windows build alone
// uses this copy. Remove it when src/store/io_error.h has kinds.
#ifndef TRESORIA_STORE_IO_ERROR_H_
#define TRESORIA_STORE_IO_ERROR_H_

#include <stdexcept>
#include <string>

namespace tresoria {

class StoreFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What kind of failure an IoError is, so that no caller compares error numbers.
enum class ErrorKind {
  kNotFound,
  kAccessDenied,
  kDiskFull,
  kNotSupported,
  kTooLong,
  kBusy,
  kOther
};

class IoError : public StoreFailure {
 public:
  // One of the table's own numbers with the table's message.
  IoError(ErrorKind kind, int number, std::string path);
  // A number shown as "I/O error %d" even where it equals a table number.
  static IoError Other(ErrorKind kind, int number, std::string path);
  static IoError WithMessage(ErrorKind kind, int number, std::string message, std::string path);

  ErrorKind kind() const { return kind_; }
  int number() const { return number_; }
  const std::string& path() const { return path_; }
  bool IsNotFound() const { return kind_ == ErrorKind::kNotFound; }
  bool IsNotSupported() const { return kind_ == ErrorKind::kNotSupported; }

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

class Refusal : public StoreFailure {
 public:
  using StoreFailure::StoreFailure;
};

std::string IoErrorMessage(int number);

}  // namespace tresoria

#endif  // TRESORIA_STORE_IO_ERROR_H_
