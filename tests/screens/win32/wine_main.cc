// The program as the screen tests run it under Wine, which has no named
// streams: the vault's mark is kept by the stand-in the store's Wine tests
// use, so adding and removing work. Everything else is the real program.
#include <windows.h>

#include <memory>

#include "app/win32_program.h"
#include "support/win32_id_marks.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return tresoria::RunProgram(std::make_unique<tresoria::IdMarks>());
}
