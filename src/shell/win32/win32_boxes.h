#ifndef TRESORIA_SHELL_WIN32_WIN32_BOXES_H_
#define TRESORIA_SHELL_WIN32_WIN32_BOXES_H_

#include <string>

#include "shell/boxes.h"

namespace tresoria {

// The Win32 shell's boxes. Notices: MessageBoxW with no owner window and
// MB_OK, so the screens stay usable behind them. The error box: MB_OK with
// MB_ICONSTOP under the application's title, every window of the program
// disabled until it is dismissed.
class Win32Boxes final : public Boxes {
 public:
  void ShowNotice(const std::string& text, const std::string& caption) override;
  void ShowError(const std::string& text) override;
};

// The program's one instance.
Win32Boxes& ProgramWin32Boxes();

}  // namespace tresoria

#endif  // TRESORIA_SHELL_WIN32_WIN32_BOXES_H_
