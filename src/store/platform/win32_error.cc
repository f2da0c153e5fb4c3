/*
 * Maps Windows error numbers to the store's IoError kinds and converts UTF-8 names to and from
 * UTF-16, throwing on ill-formed input.
 */
#include "store/platform/win32_error.h"

#include <windows.h>

namespace tresoria {

// Returned, not thrown: callers write throw Win32Error(...).
IoError Win32Error(const std::string& path, unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
      return IoError(ErrorKind::kNotFound, IoError::kFileNotFound, path);
    case ERROR_PATH_NOT_FOUND:
      // A missing folder along the way is also not-found, shown with the invalid-filename message.
      return IoError(ErrorKind::kNotFound, IoError::kInvalidFilename, path);
    case ERROR_TOO_MANY_OPEN_FILES:
      // Too many open files has no kind of its own: kOther, with its own message.
      return IoError(ErrorKind::kOther, IoError::kTooManyOpenFiles, path);
    case ERROR_ACCESS_DENIED:
      return IoError(ErrorKind::kAccessDenied, IoError::kAccessDenied, path);
    // Both disk-full numbers give the one kind.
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
    // Any unlisted number keeps its raw Windows code under the generic kind.
    default:
      return IoError::Other(ErrorKind::kOther, static_cast<int>(code), path);
  }
}

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  // Sizing pass; MB_ERR_INVALID_CHARS makes ill-formed UTF-8 fail with n of 0, and the error then
  // names the text itself.
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                              static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) throw Win32Error(utf8, GetLastError());
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                      out.data(), n);
  return out;
}

std::string Narrow(const std::wstring& utf16) {
  if (utf16.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(),
                              static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  // This failure names no file, since the path passed is empty.
  if (n <= 0) throw Win32Error("", GetLastError());
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), static_cast<int>(utf16.size()),
                      out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace tresoria
