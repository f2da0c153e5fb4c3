#include "app/win32_store.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <string>

#include "store/platform/win32_regional.h"

namespace tresoria {
namespace {

std::string Utf8(const wchar_t* wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring WideOf(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n - 1 : 0), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), n);
  return out;
}

std::string LocalAppData() {
  PWSTR path = nullptr;
  std::string dir;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path))) dir = Utf8(path);
  CoTaskMemFree(path);
  return dir;
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

StoreContext ProgramStore(Win32Env& env) {
  StoreContext store;
  store.env = &env;
  store.paths = StorePaths::InDir(LocalAppData() + "\\Tresoria");
  store.regional = Regional::FromLocale();
  store.kdf = KdfLimits::Interactive();
  return store;
}

void CopyOldStore(const StoreContext& store) {
  const std::wstring targets[] = {WideOf(store.paths.accessCode), WideOf(store.paths.illegalLog),
                                  WideOf(store.paths.vaultIndex)};
  for (const std::wstring& t : targets) {
    if (Exists(t)) return;
  }
  wchar_t windows[MAX_PATH];
  const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  const std::wstring old = std::wstring(windows) + L"\\system\\";
  for (const std::wstring& t : targets) {
    const std::wstring name = t.substr(t.find_last_of(L'\\') + 1);
    // A missing old file is simply not there to copy.
    if (Exists(old + name)) CopyFileW((old + name).c_str(), t.c_str(), TRUE);
  }
}

}  // namespace tresoria
