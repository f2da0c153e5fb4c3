#include "screens/win32/open_file_dialog.h"

#include <commdlg.h>

#include <vector>

namespace tresoria {

bool OpenFileDialog::Execute(HWND owner) {
  std::vector<wchar_t> buffer(32768, L'\0');
  fileName_.copy(buffer.data(), buffer.size() - 1);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = static_cast<DWORD>(buffer.size());
  // Nothing of the choice goes into the shell's recent documents: the
  // dialog remembers the last name for this run only.
  ofn.Flags = OFN_HIDEREADONLY | OFN_EXPLORER | OFN_DONTADDTORECENT;
  // The dialog may move the working folder as the user browses; a cancel
  // must leave it where it was.
  std::vector<wchar_t> before(GetCurrentDirectoryW(0, nullptr) + 1, L'\0');
  GetCurrentDirectoryW(static_cast<DWORD>(before.size()), before.data());
  if (!GetOpenFileNameW(&ofn)) {
    SetCurrentDirectoryW(before.data());
    return false;
  }
  fileName_ = buffer.data();
  // Said outright rather than left to the dialog, whose habit varies.
  std::wstring folder = fileName_.substr(0, ofn.nFileOffset);
  if (!folder.empty()) SetCurrentDirectoryW(folder.c_str());
  return true;
}

}  // namespace tresoria
