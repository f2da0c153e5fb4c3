#ifndef TRESORIA_SCREENS_WIN32_CANCEL_BOX_H_
#define TRESORIA_SCREENS_WIN32_CANCEL_BOX_H_

#include <windows.h>

#include <string>
#include <vector>

namespace tresoria {

// A small box of the program's own over long work: a line of text (a file's
// name, cut in its middle where it is too long, or a note), a progress bar
// where asked for, and a Cancel key, which alone ends the work early. While
// it is up every other window of the program that was enabled is disabled;
// when it goes, exactly those are enabled again, so a modal screen under it
// finds the windows behind it as disabled as it left them.
class CancelBox {
 public:
  CancelBox(const wchar_t* className, const std::wstring& text, bool path, bool bar, HWND owner);
  ~CancelBox();
  CancelBox(const CancelBox&) = delete;
  CancelBox& operator=(const CancelBox&) = delete;

  HWND Handle() const { return box_; }
  // Puts another text on the line.
  void SetText(const std::wstring& text);
  // Moves the bar to done / total.
  void SetProgress(unsigned long long done, unsigned long long total);
  // Runs the messages that are waiting (repaints, the Cancel key); false
  // once Cancel has been pressed.
  bool Pump();

 private:
  HWND owner_;
  HWND box_ = nullptr;
  HWND line_ = nullptr;
  HWND bar_ = nullptr;
  bool cancelled_ = false;
  std::vector<HWND> disabled_;
};

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_WIN32_CANCEL_BOX_H_
