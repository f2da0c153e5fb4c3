/*
 * Maps a Windows error number to an IoError, naming the path. Numbers with a fixed IoError code
 * get that code; busy, unsupported, too-long and unlisted numbers keep the raw Windows number
 * through IoError::Other.
 */
#include "store/platform/win32/win32_error.h"

#include <windows.h>

namespace tresoria {

IoError Win32Error(const std::string& path, unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
      return IoError(ErrorKind::kNotFound, IoError::kFileNotFound, path);
    case ERROR_PATH_NOT_FOUND:
      // A missing folder on the way counts as not found, but with the invalid-filename code rather
      // than file-not-found.
      return IoError(ErrorKind::kNotFound, IoError::kInvalidFilename, path);
    case ERROR_TOO_MANY_OPEN_FILES:
      return IoError(ErrorKind::kOther, IoError::kTooManyOpenFiles, path);
    case ERROR_ACCESS_DENIED:
      return IoError(ErrorKind::kAccessDenied, IoError::kAccessDenied, path);
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
      return IoError(ErrorKind::kDiskFull, IoError::kDiskFull, path);
    // Another program holds the file: the user reads the system's number.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return IoError::Other(ErrorKind::kBusy, static_cast<int>(code), path);
    case ERROR_NOT_SUPPORTED:
      return IoError::Other(ErrorKind::kNotSupported, static_cast<int>(code), path);
    case ERROR_FILENAME_EXCED_RANGE:
      return IoError::Other(ErrorKind::kTooLong, static_cast<int>(code), path);
    // Any unlisted number keeps its value, so the user still sees it.
    default:
      return IoError::Other(ErrorKind::kOther, static_cast<int>(code), path);
  }
}

}  // namespace tresoria
