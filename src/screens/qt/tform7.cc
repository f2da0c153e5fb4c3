#include "screens/qt/tform7.h"

#include "screens/qt/design.h"
#include "screens/qt/text.h"
#include "ui_tform7.h"

using namespace tresoria;

TForm7* Form7 = nullptr;

TForm7::TForm7(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TForm7>()) {
  ui->setupUi(this);
  ApplyDesign(this);
  connect(ui->Button1, &QPushButton::clicked, this, [this] {
    ok_ = true;
    close();
  });
  connect(ui->Button2, &QPushButton::clicked, this, &QDialog::close);
}

TForm7::~TForm7() = default;

std::optional<Secret> TForm7::Ask() {
  ok_ = false;
  WipeEdit(ui->RecoveryKey);
  ui->RecoveryKey->setFocus();
  exec();
  std::optional<Secret> key;
  if (ok_) key = SecretText(ui->RecoveryKey);
  WipeEdit(ui->RecoveryKey);
  return key;
}
