#include "store/platform/posix/posix_error.h"

#include <cerrno>

namespace tresoria {
namespace {

// Failures a user meets when adding or removing, told in a short sentence of
// their own instead of "I/O error N".
struct PlainFailure {
  int err;
  ErrorKind kind;
  const char* message;
};

constexpr PlainFailure kPlainFailures[] = {
    {ELOOP, ErrorKind::kNotFound, "Too many symbolic links"},
    {ENAMETOOLONG, ErrorKind::kTooLong, "File name too long"},
    {EDQUOT, ErrorKind::kDiskFull, "Disk quota exceeded"},
    {EFBIG, ErrorKind::kDiskFull, "File too large"},
    {ETXTBSY, ErrorKind::kBusy, "File is a running program"},
    {EBUSY, ErrorKind::kBusy, "File is in use"},
    {ENOTSUP, ErrorKind::kNotSupported, "Not supported by the file system"},
#if EOPNOTSUPP != ENOTSUP
    {EOPNOTSUPP, ErrorKind::kNotSupported, "Not supported by the file system"},
#endif
    {ENOSYS, ErrorKind::kNotSupported, "Not supported by the file system"},
    {ENOLCK, ErrorKind::kNotSupported, "File locking not available"},
    {ENXIO, ErrorKind::kOther, "No such device"},
    {ENOMEM, ErrorKind::kOther, "Not enough memory"},
};

}  // namespace

IoError PosixError(const std::string& path, int err) {
  switch (err) {
    case ENOENT:
      return IoError(ErrorKind::kNotFound, IoError::kFileNotFound, path);
    case ENOTDIR:
      // A folder on the way is missing or is a file: no such file either.
      return IoError(ErrorKind::kNotFound, IoError::kInvalidFilename, path);
    case EMFILE:
    case ENFILE:
      return IoError(ErrorKind::kOther, IoError::kTooManyOpenFiles, path);
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return IoError(ErrorKind::kAccessDenied, IoError::kAccessDenied, path);
    case ENOSPC:
      return IoError(ErrorKind::kDiskFull, IoError::kDiskFull, path);
    default:
      break;
  }
  for (const PlainFailure& f : kPlainFailures) {
    if (f.err == err) return IoError::WithMessage(f.kind, err, f.message, path);
  }
  return IoError::Other(ErrorKind::kOther, err, path);
}

IoError NotRegularFile(const std::string& path) {
  return IoError::WithMessage(ErrorKind::kOther, EINVAL, "Not a regular file", path);
}

}  // namespace tresoria
