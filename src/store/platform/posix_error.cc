#include "store/platform/posix_error.h"

#include <cerrno>

namespace tresoria {

IoError PosixError(const std::string& path, int err) {
  switch (err) {
    case ENOENT:
      return IoError(ErrorKind::kNotFound, IoError::kFileNotFound, path);
    case ENOTDIR:
      // A folder on the way is missing or is a file: no such file either.
      return IoError(ErrorKind::kNotFound, IoError::kInvalidFilename, path);
    case ELOOP:
      // A loop of links names no file.
      return IoError::Other(ErrorKind::kNotFound, err, path);
    case ENAMETOOLONG:
      return IoError::Other(ErrorKind::kTooLong, err, path);
    case EMFILE:
    case ENFILE:
      return IoError(ErrorKind::kOther, IoError::kTooManyOpenFiles, path);
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return IoError(ErrorKind::kAccessDenied, IoError::kAccessDenied, path);
    case ENOSPC:
    case EDQUOT:
      return IoError(ErrorKind::kDiskFull, IoError::kDiskFull, path);
#if EOPNOTSUPP != ENOTSUP
    case EOPNOTSUPP:
#endif
    case ENOTSUP:
    case ENOSYS:
      return IoError::Other(ErrorKind::kNotSupported, err, path);
    case EBUSY:
    case ETXTBSY:
      return IoError::Other(ErrorKind::kBusy, err, path);
    default:
      return IoError::Other(ErrorKind::kOther, err, path);
  }
}

}  // namespace tresoria
