/*
 * Declares the Win32 readable and writable files and InfoOfHandle, which both Info and the mark
 * code use to describe a handle. Each file owns one handle from construction until Close or
 * destruction. The path serves only to name the file in errors and to answer path().
 */
#ifndef TRESORIA_STORE_PLATFORM_WIN32_WIN32_FILES_H_
#define TRESORIA_STORE_PLATFORM_WIN32_WIN32_FILES_H_

#include <string>

#include "store/platform/open_files.h"

namespace tresoria {

// Handles are HANDLEs; kept as void* so that this header needs no windows.h.
using Win32Handle = void*;

// Describes the file behind an open handle.
FileInfo InfoOfHandle(Win32Handle h, const std::string& path);

class Win32ReadableFile final : public ReadableFile {
 public:
  // Takes ownership of h, which must be an open handle; the destructor closes it unless Close ran
  // first.
  Win32ReadableFile(Win32Handle h, std::string path) : h_(h), path_(std::move(path)) {}
  ~Win32ReadableFile() override;

  size_t Read(char* buf, size_t n) override;
  FileInfo Info() override { return InfoOfHandle(h_, path_); }
  void Close() override;
  // Gives the raw handle as an integer, so platform-neutral code can carry it without windows.h;
  // after Close it is 0.
  std::intptr_t NativeHandle() const override { return reinterpret_cast<std::intptr_t>(h_); }
  const std::string& path() const { return path_; }

 private:
  Win32Handle h_;
  std::string path_;
};

class Win32WritableFile final : public WritableFile {
 public:
  Win32WritableFile(Win32Handle h, std::string path) : h_(h), path_(std::move(path)) {}
  ~Win32WritableFile() override;

  void Append(const char* data, size_t n) override;
  void Preallocate(uint64_t size) override;
  void Sync() override;
  void Close() override;
  std::intptr_t NativeHandle() const override { return reinterpret_cast<std::intptr_t>(h_); }
  const std::string& path() const { return path_; }

 private:
  Win32Handle h_;
  std::string path_;
};

}  // namespace tresoria

#endif  // TRESORIA_STORE_PLATFORM_WIN32_WIN32_FILES_H_
