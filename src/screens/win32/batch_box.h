#ifndef TRESORIA_SCREENS_WIN32_BATCH_BOX_H_
#define TRESORIA_SCREENS_WIN32_BATCH_BOX_H_

#include <windows.h>

#include <string>
#include <vector>

namespace tresoria {

inline constexpr wchar_t kBatchBoxClass[] = L"TresoriaBatchBox";

// What a box about many files shows: its text (lines parted by CR LF, cut
// in a long word where it must and scrolled where it is long), below it a
// framed list of lines that scrolls, where there are any, and its keys in a
// row at the bottom right, in order. Each text also serves as its control's
// accessible name; the two boxes of text are named by `textName` and
// `linesName`.
struct BatchBoxContent {
  std::wstring caption;
  std::wstring text;
  std::wstring textName;
  std::vector<std::wstring> lines;
  std::wstring linesName;
  std::vector<std::wstring> keys;
};

// Shows the box over `owner`, which is disabled meanwhile, with the focus
// on the first key, and returns once a key is pressed: its index; -1 for
// Esc or the close box. Enter presses the focused key.
int AskBatchBox(HWND owner, const BatchBoxContent& content);

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_WIN32_BATCH_BOX_H_
