#ifndef TRESORIA_APP_WIN32_PROGRAM_H_
#define TRESORIA_APP_WIN32_PROGRAM_H_

#include <memory>

#include "store/platform/win32/win32_mark.h"

namespace tresoria {

// The Windows program's run once the process has started: the store in
// %LOCALAPPDATA%\Tresoria with its marks kept in `marks`, the four screens
// in their start-up order, the message loop until the access screen is
// closed. Returns the exit code.
int RunProgram(std::unique_ptr<MarkStore> marks);

}  // namespace tresoria

#endif  // TRESORIA_APP_WIN32_PROGRAM_H_
