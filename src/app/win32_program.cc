#include "app/win32_program.h"

#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <exception>
#include <string>
#include <vector>

#include "app/win32_store.h"
#include "screens/win32/form_window.h"
#include "screens/win32/screens.h"
#include "screens/win32/store_wait.h"
#include "shell/handed_names.h"
#include "shell/handler.h"
#include "shell/open_store.h"
#include "shell/win32/win32_boxes.h"
#include "store/platform/win32/win32_text.h"

namespace tresoria {
namespace {

// The arguments after the program's name, as UTF-8; one that is no
// well-formed UTF-16 could never name the file meant, and is left out.
std::vector<std::string> ProgramArguments() {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; wide != nullptr && i < count; ++i) {
    try {
      args.push_back(Narrow(wide[i]));
    } catch (const std::exception&) {
    }
  }
  LocalFree(wide);
  return args;
}

NameOffers* offers = nullptr;

// Every half second, from whichever message loop runs: names waiting go to
// the inside screen once it is up with nothing over it (a box over it
// disables it).
void CALLBACK OfferWaitingNames(HWND, UINT, UINT_PTR, DWORD) {
  if (offers == nullptr || Form3 == nullptr) return;
  const HWND inside = Form3->Handle();
  if (!IsWindowVisible(inside) || !IsWindowEnabled(inside)) return;
  RunHandler(ProgramWin32Boxes(), [] { offers->InsideUp(); });
}

}  // namespace

int RunProgram(std::unique_ptr<MarkStore> marks) {
  // The accessible names go through COM.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);

  Win32Env env(std::move(marks));
  StoreContext store = ProgramStore(env);
  // Made absolute before anything can move the working folder.
  std::vector<std::string> names = ReadCommandLine(&env, ProgramArguments()).names;
  // Names for a window already open go there, and this process ends at once.
  if (HandToOpenWindow(store, names)) {
    CoUninitialize();
    return 0;
  }
  // Another window holding the store shows a note with Cancel, never a freeze.
  store.waitForStore = StoreWaitHook();
  if (!names.empty()) store.waitForStore = HandingWhileWaiting(store, names, store.waitForStore);
  std::unique_ptr<NameOffers> own;
  bool opened = false;
  bool handedOff = false;
  try {
    opened = OpenStore(
        store, ProgramWin32Boxes(), [&] { TakeOverOldStore(store); },
        [&] {
          // Held now: later waits are a window's own, with nothing to hand.
          store.waitForStore = StoreWaitHook();
          CreateScreens(store, ProgramWin32Boxes());
          own = std::make_unique<NameOffers>(
              store, std::move(names),
              [](const std::vector<std::string>& offered) { Form3->OfferNames(offered); });
        });
  } catch (const HandedOff&) {
    handedOff = true;
  }
  if (opened) {
    offers = own.get();
    const UINT_PTR timer = SetTimer(nullptr, 0, 500, &OfferWaitingNames);
    FormWindow::RunLoopUntil([] { return false; });
    KillTimer(nullptr, timer);
    offers = nullptr;
  }
  own.reset();
  DestroyScreens();
  CoUninitialize();
  return opened || handedOff ? 0 : 1;
}

}  // namespace tresoria
