#ifndef TRESORIA_STORE_PLATFORM_WIN32_WIN32_SECURITY_H_
#define TRESORIA_STORE_PLATFORM_WIN32_WIN32_SECURITY_H_

#include <string>

#include "store/platform/win32/win32_files.h"

namespace tresoria {

// A security descriptor whose protected access list lets only the current
// user in: what the store's own files and folder get.
class OwnerOnlySecurity {
 public:
  OwnerOnlySecurity();
  ~OwnerOnlySecurity();
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

  // For CreateFileW and CreateDirectoryW (a SECURITY_ATTRIBUTES*).
  void* attributes() { return &attributes_; }
  // Replaces the access list of an open handle or of a named file.
  void ApplyTo(Win32Handle h, const std::string& path);
  void ApplyTo(const std::string& path);

 private:
  void* descriptor_ = nullptr;
  struct {
    unsigned long nLength;
    void* lpSecurityDescriptor;
    int bInheritHandle;
  } attributes_;
};

// Gives `to` the access list of `from`.
void CopyAccess(Win32Handle from, Win32Handle to, const std::string& path);

}  // namespace tresoria

#endif  // TRESORIA_STORE_PLATFORM_WIN32_WIN32_SECURITY_H_
