#include "screens/qt/store_wait.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include "shell/notice.h"
#include "store/scramble.h"

namespace tresoria {

StoreWaitNote::StoreWaitNote(QWidget* owner)
    : QDialog(owner), cancel_(new QPushButton("Cancel", this)) {
  setObjectName("storeWait");
  setWindowTitle(kApplicationTitle);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowModality(Qt::ApplicationModal);
  QFont f("MS Sans Serif");
  f.setPixelSize(11);
  setFont(f);

  auto* text =
      new QLabel("Another Tresoria window is using the Vault.\nWaiting for it to finish...", this);
  text->setObjectName("storeWaitText");
  cancel_->setObjectName("storeWaitCancel");
  cancel_->setAccessibleName("Cancel");
  cancel_->setAutoDefault(false);
  connect(cancel_, &QPushButton::clicked, this, [this] {
    cancelled_ = true;
    cancel_->setEnabled(false);
  });
  auto* keys = new QHBoxLayout;
  keys->addStretch();
  keys->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addLayout(keys);
  setFixedSize(sizeHint());
  cancel_->setFocus();
}

bool StoreWaitNote::Pump() {
  QCoreApplication::processEvents();
  return !cancelled_;
}

void StoreWaitNote::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();  // only Cancel ends the wait
    return;
  }
  QDialog::keyPressEvent(event);
}

void StoreWaitNote::closeEvent(QCloseEvent* event) { event->ignore(); }

std::function<void(const std::function<bool()>&)> StoreWaitHook() {
  return [](const std::function<bool()>& tryTake) {
    StoreWaitNote note(QApplication::activeWindow());
    note.show();
    while (true) {
      // Events are pumped in short slices so the Cancel key answers at once.
      QElapsedTimer slice;
      slice.start();
      while (slice.elapsed() < 50) {
        if (!note.Pump()) throw Cancelled();
        QThread::msleep(10);
      }
      if (tryTake()) return;
    }
  };
}

}  // namespace tresoria
