// The Windows program. It reads no arguments and no settings.
#include <windows.h>

#include "app/win32_program.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return tresoria::RunProgram(tresoria::StreamMarks());
}
