// The program: builds the real store, creates the four screens and runs
// until the access screen is closed. It reads no arguments and no settings.
#include <QApplication>
#include <cstdio>

#include "app/startup.h"
#include "screens/qt/screens.h"
#include "store/index/vault_index.h"

int main(int argc, char** argv) {
  // Before anything reads a code; a system that refuses is no reason to stop.
  tresoria::MakeUndumpable();
  if (!tresoria::HasDisplay()) {
    std::fprintf(stderr, "tresoria: no display found (set DISPLAY or WAYLAND_DISPLAY)\n");
    return 1;
  }
  tresoria::StoreContext store = tresoria::ProgramStore();
  // The start-up check's reads, begun while the toolkit and the screens start.
  tresoria::IndexReadAhead ahead = tresoria::ReadIndexAhead(store);
  QApplication app(argc, argv);
  if (!tresoria::StartUp(store, std::move(ahead))) return 1;
  const int rc = app.exec();
  tresoria::DestroyScreens();
  return rc;
}
