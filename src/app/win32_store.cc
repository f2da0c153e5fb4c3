/*
 * Builds the Windows store context under the local application-data folder and takes over an older
 * program's store. LocalAppData gives that folder as UTF-8, or an empty string when the shell call
 * fails. OldStoreDirs lists the redirected copy before the real system folder, and
 * TakeOverOldStore hands that list with an ANSI-to-UTF-8 converter to MigrateOldStore.
 */
#include "app/win32_store.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include "store/hold/takeover.h"
#include "store/platform/win32/win32_text.h"

namespace tresoria {
namespace {

std::string LocalAppData() {
  PWSTR path = nullptr;
  std::string dir;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path))) {
    dir = Narrow(path, BadText::kShown);
  }
  CoTaskMemFree(path);
  return dir;
}

// An index line of the older program, in the ANSI code page, as UTF-8.
std::string FromAnsi(const std::string& line) {
  if (line.empty()) return line;
  // A first call with no buffer returns the length in wide characters, which sizes the buffer that
  // the second call fills.
  const int n =
      MultiByteToWideChar(CP_ACP, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, line.data(), static_cast<int>(line.size()), wide.data(), n);
  return Narrow(wide, BadText::kShown);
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

std::vector<std::string> OldStoreDirs() {
  wchar_t windows[MAX_PATH];
  const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
  // Zero is a failure and MAX_PATH or more a name that did not fit, so no folder is listed.
  if (n == 0 || n >= MAX_PATH) return {};
  const std::string system = Narrow(std::wstring(windows, n), BadText::kShown) + "\\system";
  std::vector<std::string> dirs;
  // "C:\Windows\system" is redirected to VirtualStore\Windows\system.
  const std::string local = LocalAppData();
  // For C:\Windows\system this gives LocalAppData\VirtualStore\Windows\system; a path without a
  // drive letter adds no such copy.
  if (!local.empty() && system.size() > 2 && system[1] == ':') {
    dirs.push_back(local + "\\VirtualStore" + system.substr(2));
  }
  dirs.push_back(system);
  return dirs;
}

void TakeOverOldStore(const StoreContext& store) {
  MigrateOldStore(store, OldStoreDirs(), FromAnsi);
}

}  // namespace tresoria
