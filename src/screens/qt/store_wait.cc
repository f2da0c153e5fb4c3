/*
 * Shows a note while another window holds the store, and keeps retrying until the store is taken
 * or Cancel is pressed.
 */
#include "screens/qt/store_wait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QThread>
#include <QVBoxLayout>

#include "store/base/progress.h"

namespace tresoria {

StoreWaitNote::StoreWaitNote(QWidget* owner) : CancelBox(owner, "storeWait", "storeWaitCancel") {
  auto* text =
      new QLabel("Another Tresoria window is using the Vault.\nWaiting for it to finish...", this);
  text->setObjectName("storeWaitText");
  auto* layout = new QVBoxLayout;
  layout->addWidget(text);
  Finish(layout);
}

std::function<void(const std::function<bool()>&)> StoreWaitHook() {
  return [](const std::function<bool()>& tryTake) {
    StoreWaitNote note(QApplication::activeWindow());
    note.show();
    while (true) {
      // Events are pumped in short slices so the Cancel key answers at once.
      QElapsedTimer slice;
      slice.start();
      // About five pumps, 10 ms apart, run in each 50 ms slice, followed by one try; a false Pump
      // throws Cancelled, which unwinds the note.
      while (slice.elapsed() < 50) {
        if (!note.Pump()) throw Cancelled();
        QThread::msleep(10);
      }
      if (tryTake()) return;
    }
  };
}

}  // namespace tresoria
