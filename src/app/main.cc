// The program: builds the real store, creates the four screens and runs
// until the access screen is closed. It reads no settings; its arguments are
// names to offer for the vault once the inside screen is up, or to hand to
// the window already open.
#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "app/startup.h"
#include "screens/qt/screens.h"
#include "shell/handed_names.h"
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
  // What is left once the toolkit took its own options out; the names are
  // made absolute before anything can move the working folder.
  const tresoria::CommandLine line =
      tresoria::ReadCommandLine(store.env, std::vector<std::string>(argv + 1, argv + argc));
  for (const auto& option : line.ignored) {
    std::fprintf(stderr, "tresoria: unknown option %s ignored\n", option.c_str());
  }
  bool handedOff = false;
  if (!tresoria::StartUp(store, std::move(ahead), line.names, &handedOff)) return handedOff ? 0 : 1;
  const int rc = app.exec();
  tresoria::DestroyScreens();
  return rc;
}
