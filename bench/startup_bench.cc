// The program's own start-up, ended as soon as the access screen is shown and
// the event loop has begun: timed by bench/startup_bench.sh with a large and
// an empty vault under the HOME it is given.
#include <QApplication>
#include <QEvent>
#include <QTimer>

#include "app/startup.h"
#include "screens/qt/screens.h"
#include "screens/qt/tform1.h"
#include "store/index/vault_index.h"

namespace {

// Quits once the access screen has been shown, leaving the loop one turn to
// deliver what showing it queued.
class QuitWhenShown : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched == Form1 && !quitting_) {
      quitting_ = true;
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
    return false;
  }

 private:
  bool quitting_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  // As the program's main() starts.
  tresoria::StoreContext store = tresoria::ProgramStore();
  tresoria::IndexReadAhead ahead = tresoria::ReadIndexAhead(store);
  QApplication app(argc, argv);
  QuitWhenShown quit;
  app.installEventFilter(&quit);
  tresoria::StartUp(store, std::move(ahead));
  const int rc = app.exec();
  tresoria::DestroyScreens();
  return rc;
}
