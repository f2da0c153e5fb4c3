// The program: builds the real store, creates the four screens and runs
// until the access screen is closed. It reads no arguments and no settings.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "app/handler.h"
#include "app/notice.h"
#include "screens/app_store.h"
#include "screens/screens.h"
#include "screens/tform1.h"
#include "store/context.h"

namespace {

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// The store lives below the home directory at a fixed place; XDG_DATA_HOME
// and the like are deliberately not honoured. The password database stands
// in only where HOME is unset.
std::string AccountHome() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  const passwd* pw = getpwuid(getuid());
  return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "";
}

mode_t ProcessUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

int main(int argc, char** argv) {
  if (!HasDisplay()) {
    std::fprintf(stderr, "tresoria: no display found (set DISPLAY or WAYLAND_DISPLAY)\n");
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(tresoria::kApplicationTitle);

  std::setlocale(LC_ALL, "");
  tresoria::StoreContext store;
  store.env = tresoria::Env::Default();
  store.paths = tresoria::StorePaths::ForHome(AccountHome());
  store.regional = tresoria::Regional::FromLocale();
  store.kdf = tresoria::KdfLimits::Interactive();
  store.umask = ProcessUmask();
  tresoria::SetAppStore(&store);
  tresoria::RunHandler([&] {
    tresoria::PrepareStoreDir(store);
    tresoria::SweepStoreDir(store);
  });

  tresoria::CreateScreens();
  Form1->show();
  const int rc = app.exec();
  tresoria::DestroyScreens();
  return rc;
}
