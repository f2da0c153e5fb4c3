#ifndef TRESORIA_SCREENS_WIN32_OPEN_FILE_DIALOG_H_
#define TRESORIA_SCREENS_WIN32_OPEN_FILE_DIALOG_H_

#include <windows.h>

#include <string>

namespace tresoria {

// The inside screen's open-file dialog over GetOpenFileNameW with the class
// library's defaults: no filter, no title, no initial folder, only the
// read-only check box hidden. It opens with the name last chosen; a
// confirmed choice makes the chosen file's folder the working folder, a
// cancel changes nothing.
class OpenFileDialog {
 public:
  // True when the user confirmed a name.
  bool Execute(HWND owner);
  // The name last confirmed during this run, or empty.
  const std::wstring& FileName() const { return fileName_; }

 private:
  std::wstring fileName_;
};

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_WIN32_OPEN_FILE_DIALOG_H_
