// The Windows program. It reads no settings; its arguments are names to
// offer for the vault (RunProgram).
#include <windows.h>

#include "app/win32_program.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return tresoria::RunProgram(tresoria::StreamMarks());
}
