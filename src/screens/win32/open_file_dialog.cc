#include "screens/win32/open_file_dialog.h"

#include <commdlg.h>

#include <cwchar>
#include <vector>

namespace tresoria {

// Room for a few thousand names chosen at once.
constexpr size_t kNameRoom = 1 << 20;

bool OpenFileDialog::Execute(HWND owner) {
  std::vector<wchar_t> buffer(kNameRoom, L'\0');
  fileName_.copy(buffer.data(), buffer.size() - 1);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = static_cast<DWORD>(buffer.size());
  // Nothing of the choice goes into the shell's recent documents: the
  // dialog remembers the last name for this run only.
  ofn.Flags = OFN_HIDEREADONLY | OFN_EXPLORER | OFN_DONTADDTORECENT | OFN_ALLOWMULTISELECT;
  // The dialog may move the working folder as the user browses; a cancel
  // must leave it where it was.
  std::vector<wchar_t> before(GetCurrentDirectoryW(0, nullptr) + 1, L'\0');
  GetCurrentDirectoryW(static_cast<DWORD>(before.size()), before.data());
  if (!GetOpenFileNameW(&ofn)) {
    SetCurrentDirectoryW(before.data());
    return false;
  }
  fileNames_.clear();
  // One name comes whole; several come as the folder, then each name in
  // it, each ended by a NUL, the last by two.
  const wchar_t* first = buffer.data();
  const size_t firstLength = std::wcslen(first);
  std::wstring folder;
  if (ofn.nFileOffset > 0 && ofn.nFileOffset == firstLength + 1) {
    folder = first;
    std::wstring lead = folder;
    if (!lead.empty() && lead.back() != L'\\') lead += L'\\';
    for (const wchar_t* name = first + ofn.nFileOffset; *name != L'\0';
         name += std::wcslen(name) + 1) {
      fileNames_.push_back(lead + name);
    }
  } else {
    fileNames_.push_back(first);
    folder = fileNames_.front().substr(0, ofn.nFileOffset);
  }
  fileName_ = fileNames_.front();
  // Said outright rather than left to the dialog, whose habit varies.
  if (!folder.empty()) SetCurrentDirectoryW(folder.c_str());
  return true;
}

}  // namespace tresoria
