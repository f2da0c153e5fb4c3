#include "app/win32_program.h"

#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <objbase.h>

#include "app/win32_store.h"
#include "screens/win32/form_window.h"
#include "screens/win32/screens.h"
#include "screens/win32/store_wait.h"
#include "shell/open_store.h"
#include "shell/win32/win32_boxes.h"

namespace tresoria {

int RunProgram(std::unique_ptr<MarkStore> marks) {
  // The accessible names go through COM.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);

  Win32Env env(std::move(marks));
  StoreContext store = ProgramStore(env);
  // Another window holding the store shows a note with Cancel, never a freeze.
  store.waitForStore = StoreWaitHook();
  const bool opened = OpenStore(
      store, ProgramWin32Boxes(), [&] { TakeOverOldStore(store); },
      [&] { CreateScreens(store, ProgramWin32Boxes()); });
  if (opened) FormWindow::RunLoopUntil([] { return false; });
  DestroyScreens();
  CoUninitialize();
  return opened ? 0 : 1;
}

}  // namespace tresoria
