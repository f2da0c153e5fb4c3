#include "app/startup.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <clocale>
#include <cstdlib>

#include "screens/app_store.h"
#include "screens/qt/screens.h"
#include "screens/qt/tform1.h"
#include "shell/notice.h"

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

void StartUp(StoreContext& store) {
  QApplication::setApplicationName(kApplicationTitle);
  // Ties the window to its desktop entry and icon on Wayland desktops.
  QGuiApplication::setDesktopFileName("com.ambervane.tresoria");
  SetAppStore(&store);
  RunHandler([&] {
    PrepareStoreDir(store);
    SweepStoreDir(store);
  });
  CreateScreens();
  Form1->show();
}

}  // namespace tresoria
