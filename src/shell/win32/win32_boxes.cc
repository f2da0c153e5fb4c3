#include "shell/win32/win32_boxes.h"

#include <windows.h>

#include <vector>

#include "store/platform/win32/win32_text.h"

namespace tresoria {
namespace {

// Shown only: an ill-formed part is replaced, never thrown.
std::wstring Wide(const std::string& utf8) { return Widen(utf8, BadText::kShown); }

BOOL CALLBACK DisableOne(HWND hwnd, LPARAM list) {
  if (IsWindowEnabled(hwnd)) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
    EnableWindow(hwnd, FALSE);
  }
  return TRUE;
}

}  // namespace

void Win32Boxes::ShowNotice(const std::string& text, const std::string& caption) {
  MessageBoxW(nullptr, Wide(text).c_str(), Wide(caption).c_str(), MB_OK);
}

void Win32Boxes::ShowError(const std::string& text) {
  // Disabled here rather than by MB_TASKMODAL alone, so the windows a
  // modal screen left enabled are blocked too, and given back as they were.
  std::vector<HWND> disabled;
  EnumThreadWindows(GetCurrentThreadId(), DisableOne, reinterpret_cast<LPARAM>(&disabled));
  MessageBoxW(nullptr, Wide(text).c_str(), Wide(kApplicationTitle).c_str(),
              MB_OK | MB_ICONSTOP | MB_TASKMODAL);
  for (HWND hwnd : disabled) EnableWindow(hwnd, TRUE);
}

Win32Boxes& ProgramWin32Boxes() {
  static Win32Boxes boxes;
  return boxes;
}

}  // namespace tresoria
