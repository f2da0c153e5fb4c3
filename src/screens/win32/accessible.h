#ifndef TRESORIA_SCREENS_WIN32_ACCESSIBLE_H_
#define TRESORIA_SCREENS_WIN32_ACCESSIBLE_H_

#include <windows.h>

namespace tresoria {

// Gives a control the name a screen reader says (the keypad's "Seven" where
// its text is "7"; the masked code box's name where its text is asterisks).
// Where the system has no accessibility service the control keeps its text.
// REQUIRES: COM initialised on this thread.
void SetAccessibleName(HWND control, const wchar_t* name);

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_WIN32_ACCESSIBLE_H_
