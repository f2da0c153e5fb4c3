#include "app/startup.h"

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileSystemWatcher>
#include <QTimer>
#include <clocale>
#include <cstdlib>

#include "screens/qt/screens.h"
#include "screens/qt/store_wait.h"
#include "screens/qt/tform1.h"
#include "screens/qt/tform3.h"
#include "shell/handed_names.h"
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

// Offers names to the inside screen whenever it is up with nothing over it:
// shown, in front again, or while names come into the channel. It goes with
// the screen.
class InsideScreenOffers : public QObject {
 public:
  InsideScreenOffers(StoreContext& store, std::vector<std::string> own, OfferFn offer)
      : QObject(Form3), offers_(store, std::move(own), std::move(offer)) {
    Form3->installEventFilter(this);
    watcher_.addPath(QFile::decodeName(QByteArray::fromStdString(HandOffDir(store.paths))));
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { Soon(); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate) Soon();
    return QObject::eventFilter(watched, event);
  }

 private:
  // After the event at hand, so that the screen's own modal loop is running.
  void Soon() {
    QTimer::singleShot(0, this, [this] {
      if (Form3 == nullptr || !Form3->isVisible() || QApplication::activeModalWidget() != Form3) {
        return;
      }
      RunHandler([this] { offers_.InsideUp(); });
    });
  }

  NameOffers offers_;
  QFileSystemWatcher watcher_;
};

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
  bool handedOff = false;
  return StartUp(store, std::move(ahead), {}, &handedOff);
}

bool StartUp(StoreContext& store, IndexReadAhead ahead, std::vector<std::string> names,
             bool* handedOff, OfferFn offer) {
  *handedOff = false;
  QApplication::setApplicationName(kApplicationTitle);
  // Ties the window to its desktop entry and icon on Wayland desktops.
  QGuiApplication::setDesktopFileName("com.ambervane.tresoria");
  // Names for a window already open go there, and this process ends at once.
  if (HandToOpenWindow(store, names)) {
    *handedOff = true;
    return false;
  }
  // Another window holding the store shows a note with Cancel, never a freeze.
  store.waitForStore = StoreWaitHook();
  if (!names.empty()) store.waitForStore = HandingWhileWaiting(store, names, store.waitForStore);
  if (!offer) offer = [](const std::vector<std::string>& offered) { Form3->OfferNames(offered); };
  try {
    // Linux has no older store to take over.
    return OpenStore(store, ProgramBoxes(), {}, [&] {
      // Held now: later waits are a window's own, with nothing to hand.
      store.waitForStore = StoreWaitHook();
      CreateScreens(store, ProgramBoxes(), std::move(ahead));
      new InsideScreenOffers(store, std::move(names), std::move(offer));
      Form1->show();
    });
  } catch (const HandedOff&) {
    *handedOff = true;
    return false;
  }
}

}  // namespace tresoria
