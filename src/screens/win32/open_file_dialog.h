#ifndef TRESORIA_SCREENS_WIN32_OPEN_FILE_DIALOG_H_
#define TRESORIA_SCREENS_WIN32_OPEN_FILE_DIALOG_H_

#include <windows.h>

#include <string>
#include <vector>

namespace tresoria {

// The inside screen's open-file dialog over GetOpenFileNameW with the class
// library's defaults: no filter, no title, no initial folder, only the
// read-only check box hidden, and several files may be chosen at once. It
// opens with the name last chosen; a confirmed choice makes the chosen
// files' folder the working folder, a cancel changes nothing.
class OpenFileDialog {
 public:
  // True when the user confirmed a name.
  bool Execute(HWND owner);
  // The name last confirmed during this run, or empty.
  // Of several chosen, the first.
  const std::wstring& FileName() const { return fileName_; }
  // Every name the last confirm chose, whole, in the dialog's order.
  const std::vector<std::wstring>& FileNames() const { return fileNames_; }

 private:
  std::wstring fileName_;
  std::vector<std::wstring> fileNames_;
};

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_WIN32_OPEN_FILE_DIALOG_H_
