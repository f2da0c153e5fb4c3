#ifndef TRESORIA_SCREENS_WIN32_ACCESSIBLE_H_
#define TRESORIA_SCREENS_WIN32_ACCESSIBLE_H_

#include <windows.h>

#include <functional>
#include <string>

namespace tresoria {

// Gives a control the name a screen reader says (the keypad's "Seven" where
// its text is "7"; the masked code box's name where its text is asterisks).
// The control answers a screen reader's WM_GETOBJECT with its usual
// accessible object under this name. REQUIRES: COM initialised on this
// thread, which keeps a message loop.
void SetAccessibleName(HWND control, const wchar_t* name);

// The names of a list's lines (row 0 is child 1), for a list that keeps no
// strings of its own, whose usual accessible object knows none. REQUIRES:
// SetAccessibleName was called for the control; `line` outlives it.
void SetAccessibleLines(HWND control, std::function<std::wstring(int row)> line);

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_WIN32_ACCESSIBLE_H_
