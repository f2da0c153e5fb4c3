#ifndef TRESORIA_APP_WIN32_PROGRAM_H_
#define TRESORIA_APP_WIN32_PROGRAM_H_

#include <memory>

#include "store/platform/win32/win32_mark.h"

namespace tresoria {

// The Windows program's run once the process has started: the store in
// %LOCALAPPDATA%\Tresoria with its marks kept in `marks`, the four screens
// in their start-up order, the message loop until the access screen is
// closed. The command line's names (`tresoria FILE...`) go to a window
// already open on the store where there is one, and the program ends at
// once; otherwise they wait for the entry and go to the inside screen's
// offer once it is up, as do names other processes hand to this window.
// Returns the exit code.
int RunProgram(std::unique_ptr<MarkStore> marks);

}  // namespace tresoria

#endif  // TRESORIA_APP_WIN32_PROGRAM_H_
