#include "app/startup.h"

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <QApplication>
#include <clocale>
#include <cstdlib>

#include "screens/qt/screens.h"
#include "screens/qt/store_wait.h"
#include "screens/qt/tform1.h"
#include "shell/notice.h"
#include "shell/open_store.h"

namespace tresoria {
namespace {

// The store lives below the home directory at a fixed place; XDG_DATA_HOME
// and the like are deliberately not honoured.
std::string AccountHome() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  const passwd* pw = getpwuid(getuid());
  return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "";
}

}  // namespace

bool MakeUndumpable() {
#ifdef __linux__
  // The access code passes through this process's memory: no core file, and
  // no other process of the user's (a debugger, /proc/PID/mem) may read it.
  const rlimit none{0, 0};
  return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && ::setrlimit(RLIMIT_CORE, &none) == 0;
#else
  return true;
#endif
}

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

StoreContext ProgramStore() {
  std::setlocale(LC_ALL, "");
  StoreContext store;
  store.env = Env::Default();
  store.paths = StorePaths::ForHome(AccountHome());
  store.regional = Regional::FromLocale();
  store.kdf = KdfLimits::Interactive();
  return store;
}

bool StartUp(StoreContext& store, IndexReadAhead ahead) {
  QApplication::setApplicationName(kApplicationTitle);
  // Ties the window to its desktop entry and icon on Wayland desktops.
  QGuiApplication::setDesktopFileName("com.ambervane.tresoria");
  // Another window holding the store shows a note with Cancel, never a freeze.
  store.waitForStore = StoreWaitHook();
  // Linux has no older store to take over.
  return OpenStore(store, ProgramBoxes(), {}, [&] {
    CreateScreens(store, ProgramBoxes(), std::move(ahead));
    Form1->show();
  });
}

}  // namespace tresoria
