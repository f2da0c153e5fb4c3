/*
 * Builds the modal working box that only its Cancel key ends: the constructor sets up the window
 * and the key, a subclass adds its body through Finish, and its work loop calls Pump, which runs
 * pending events so a click can set the cancelled flag that Pump then reports.
 */
#include "screens/qt/cancel_box.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/boxes.h"

namespace tresoria {

CancelBox::CancelBox(QWidget* owner, const char* name, const char* cancelName)
    : QDialog(owner), cancel_(new QPushButton("Cancel", this)) {
  setObjectName(name);
  setWindowTitle(kApplicationTitle);
  // A title bar without a close box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowModality(Qt::ApplicationModal);
  QFont f("MS Sans Serif");
  f.setPixelSize(11);
  setFont(f);
  cancel_->setObjectName(cancelName);
  cancel_->setAccessibleName("Cancel");
  cancel_->setAutoDefault(false);
  cancel_->setDefault(false);
  // A press counts once: the key is disabled, so later clicks and Enter do nothing, and the flag
  // stays set for every later Pump.
  connect(cancel_, &QPushButton::clicked, this, [this] {
    cancelled_ = true;
    cancel_->setEnabled(false);
  });
}

void CancelBox::Finish(QBoxLayout* body) {
  auto* keys = new QHBoxLayout;
  keys->addStretch();
  keys->addWidget(cancel_);
  body->addLayout(keys);
  setLayout(body);
  setFixedSize(sizeHint());
  cancel_->setFocus();
}

bool CancelBox::Pump() {
  // Without this call a busy loop would never see the click, so the flag could not change.
  QCoreApplication::processEvents();
  return !cancelled_;
}

void CancelBox::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      // QDialog would reject (close) on Esc; here it does nothing.
      event->accept();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter presses the focused key, as on the screens.
      if (cancel_->hasFocus() && !event->isAutoRepeat()) cancel_->click();
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void CancelBox::closeEvent(QCloseEvent* event) { event->ignore(); }

}  // namespace tresoria
