/*
 * Reads, writes and describes files through raw Win32 handles, and turns each failed call into an
 * IoError via Win32Error with the file's path. InfoOfHandle builds a FileInfo from one handle
 * query plus an optional basic-info query. The two file classes own their handle and cap each
 * ReadFile or WriteFile at 2^30 bytes, because those calls take a DWORD count.
 */
#include "store/platform/win32/win32_files.h"

#include <windows.h>

#include <algorithm>

#include "store/base/io_error.h"
#include "store/platform/win32/win32_error.h"

namespace tresoria {
namespace {

// FILETIME counts 100 ns steps from 1601; FileInfo counts nanoseconds from 1970.
constexpr int64_t kEpochDelta = 116444736000000000LL;

// Example: a FILETIME of kEpochDelta + 25 ticks gives 2500 ns after 1970; earlier times come out
// negative.
int64_t NsSince1970(int64_t filetime) { return (filetime - kEpochDelta) * 100; }

// Joins the two 32-bit halves, high word first, into one tick count.
int64_t FromFileTime(const FILETIME& ft) {
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

}  // namespace

FileInfo InfoOfHandle(Win32Handle h, const std::string& path) {
  BY_HANDLE_FILE_INFORMATION bh;
  if (!GetFileInformationByHandle(h, &bh)) throw Win32Error(path, GetLastError());
  FileInfo info;
  // Reparse points are tested before directories, so a directory junction reports as kSymlink. A
  // handle that is neither and not on disk, such as a pipe, keeps FileInfo's default kind.
  if (bh.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    info.kind = FileKind::kSymlink;
  } else if (bh.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    info.kind = FileKind::kDirectory;
  } else if (GetFileType(h) == FILE_TYPE_DISK) {
    info.kind = FileKind::kRegular;
  }
  info.size = (static_cast<uint64_t>(bh.nFileSizeHigh) << 32) | bh.nFileSizeLow;
  info.links = bh.nNumberOfLinks;
  info.id.volume = bh.dwVolumeSerialNumber;
  info.id.file = (static_cast<uint64_t>(bh.nFileIndexHigh) << 32) | bh.nFileIndexLow;
  info.readOnly = (bh.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  info.readable = true;
  info.modifiedNs = NsSince1970(FromFileTime(bh.ftLastWriteTime));
  FILE_BASIC_INFO basic;
  // ChangeTime comes only from the extended query; if that call fails, the last write time stands
  // in, so the field is never left unset.
  info.changedNs = GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)
                       ? NsSince1970(basic.ChangeTime.QuadPart)
                       : info.modifiedNs;
  return info;
}

Win32ReadableFile::~Win32ReadableFile() {
  if (h_ != nullptr) CloseHandle(h_);
}

size_t Win32ReadableFile::Read(char* buf, size_t n) {
  DWORD got = 0;
  // A larger n gets a short count, so the caller must loop. A successful read of 0 bytes means end
  // of file.
  DWORD ask = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
  if (!ReadFile(h_, buf, ask, &got, nullptr)) throw Win32Error(path_, GetLastError());
  return got;
}

void Win32ReadableFile::Close() {
  // The member is cleared before closing, so a failed CloseHandle throws once and the destructor
  // never closes the same handle again.
  HANDLE h = h_;
  h_ = nullptr;
  if (!CloseHandle(h)) throw Win32Error(path_, GetLastError());
}

Win32WritableFile::~Win32WritableFile() {
  if (h_ != nullptr) CloseHandle(h_);
}

void Win32WritableFile::Append(const char* data, size_t n) {
  while (n > 0) {
    DWORD put = 0;
    DWORD ask = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
    if (!WriteFile(h_, data, ask, &put, nullptr)) throw Win32Error(path_, GetLastError());
    // A successful write that moves no bytes would loop forever, so it is reported as a full disk.
    if (put == 0) throw IoError(ErrorKind::kDiskFull, IoError::kDiskFull, path_);
    data += put;
    n -= put;
  }
}

void Win32WritableFile::Preallocate(uint64_t size) {
  // Zero reserves nothing, so the call is skipped.
  if (size == 0) return;
  FILE_ALLOCATION_INFO alloc;
  alloc.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  if (SetFileInformationByHandle(h_, FileAllocationInfo, &alloc, sizeof alloc)) return;
  DWORD err = GetLastError();
  // Only a full disk counts; a volume (or Wine) that cannot reserve is no failure.
  if (err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL) throw Win32Error(path_, err);
}

void Win32WritableFile::Sync() {
  if (!FlushFileBuffers(h_)) throw Win32Error(path_, GetLastError());
}

void Win32WritableFile::Close() {
  HANDLE h = h_;
  h_ = nullptr;
  if (!CloseHandle(h)) throw Win32Error(path_, GetLastError());
}

}  // namespace tresoria
