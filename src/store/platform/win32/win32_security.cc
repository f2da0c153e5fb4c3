/*
 * Builds file access lists for the Windows store and applies them. OwnerOnlySecurity looks up the
 * current user's SID and turns an SDDL string that grants only that user access into a descriptor,
 * which it owns for its whole lifetime. attributes() lends that descriptor to creation calls, and
 * both ApplyTo overloads set its DACL as protected on files that already exist. CopyAccess carries
 * one file's DACL over to another and keeps whether it was protected. Each failure is thrown as a
 * Win32Error.
 */
#include "store/platform/win32/win32_security.h"

#include <windows.h>
// clang-format off
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include "store/platform/win32/win32_error.h"
#include "store/platform/win32/win32_text.h"

namespace tresoria {
namespace {

std::wstring CurrentUserSid() {
  HANDLE token;
  // What these calls read is no file: the error names what was asked for.
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    throw Win32Error("the user's access token", GetLastError());
  }
  char buf[256];
  DWORD n = 0;
  // buf receives a TOKEN_USER followed by the SID it points into, so that SID is only usable while
  // buf lives.
  BOOL ok = GetTokenInformation(token, TokenUser, buf, sizeof buf, &n);
  // Read before CloseHandle, which may overwrite the thread's last error.
  DWORD err = GetLastError();
  CloseHandle(token);
  if (!ok) throw Win32Error("the user's access token", err);
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &text)) {
    throw Win32Error("the user's security identifier", GetLastError());
  }
  std::wstring sid = text;
  // ConvertSidToStringSidW allocates the text with LocalAlloc; it is copied into sid before being
  // freed.
  LocalFree(text);
  return sid;
}

PACL DaclOf(void* descriptor) {
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  return dacl;
}

constexpr SECURITY_INFORMATION kProtectedDacl =
    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;

}  // namespace

OwnerOnlySecurity::OwnerOnlySecurity() {
  // Full access for the user, inherited by what a folder holds.
  std::wstring sddl = L"D:P(A;OICI;FA;;;" + CurrentUserSid() + L")";
  // In the SDDL, P protects the DACL from the parent's inheritable entries, OICI passes the entry
  // on to files and subfolders, and FA is full file access.
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                            nullptr)) {
    throw Win32Error("the access list for the user alone", GetLastError());
  }
  descriptor_ = sd;
  // bInheritHandle FALSE keeps handles made with these attributes out of child processes; sd stays
  // owned by descriptor_ and is freed by the destructor.
  attributes_ = {sizeof(SECURITY_ATTRIBUTES), sd, FALSE};
}

OwnerOnlySecurity::~OwnerOnlySecurity() { LocalFree(descriptor_); }

void OwnerOnlySecurity::ApplyTo(Win32Handle h, const std::string& path) {
  // Owner and group are left as they are; only the DACL is replaced, and the protected flag keeps
  // the parent's inheritable entries from being merged in.
  DWORD rc = SetSecurityInfo(h, SE_FILE_OBJECT, kProtectedDacl, nullptr, nullptr,
                             DaclOf(descriptor_), nullptr);
  if (rc != ERROR_SUCCESS) throw Win32Error(path, rc);
}

void OwnerOnlySecurity::ApplyTo(const std::string& path) {
  std::wstring name = Widen(path);
  DWORD rc = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, kProtectedDacl, nullptr, nullptr,
                                   DaclOf(descriptor_), nullptr);
  if (rc != ERROR_SUCCESS) throw Win32Error(path, rc);
}

void CopyAccess(Win32Handle from, Win32Handle to, const std::string& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  // dacl points into sd, which this call allocates, so sd must outlive the SetSecurityInfo below.
  DWORD rc = GetSecurityInfo(from, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                             &dacl, nullptr, &sd);
  if (rc != ERROR_SUCCESS) throw Win32Error(path, rc);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(sd, &control, &revision);
  // An inherited list stays inherited: only a protected one is copied as such.
  SECURITY_INFORMATION what =
      DACL_SECURITY_INFORMATION |
      ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                     : UNPROTECTED_DACL_SECURITY_INFORMATION);
  rc = SetSecurityInfo(to, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
  // Freed before the result is checked, so a failing set does not leak it.
  LocalFree(sd);
  if (rc != ERROR_SUCCESS) throw Win32Error(path, rc);
}

}  // namespace tresoria
