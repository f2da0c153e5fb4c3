#include "screens/qt/tform6.h"

#include <QCloseEvent>

#include "screens/qt/design.h"
#include "ui_tform6.h"

using namespace tresoria;

TForm6* Form6 = nullptr;

TForm6::TForm6(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TForm6>()) {
  ui->setupUi(this);
  ApplyDesign(this);
  connect(ui->Button1, &QPushButton::clicked, this, [this] {
    written_ = true;
    close();
  });
}

TForm6::~TForm6() = default;

// Not selected: on X11 a selection is offered to every program. The copy
// keys copy it, for a while (SecretBox).
void TForm6::ShowKey(const Secret& key) {
  written_ = false;
  ui->RecoveryKey->SetText(key);
  ui->RecoveryKey->setFocus(Qt::OtherFocusReason);
  exec();
  ui->RecoveryKey->Clear();
}

// Shown once, the key must not go by a slip of the close box.
void TForm6::closeEvent(QCloseEvent* event) {
  if (written_) {
    QDialog::closeEvent(event);
  } else {
    event->ignore();
  }
}
