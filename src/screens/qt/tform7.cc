#include "screens/qt/tform7.h"

#include "screens/qt/design.h"
#include "screens/qt/text.h"
#include "store/vault/access_code.h"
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

bool TForm7::Ask(std::string& key) {
  ok_ = false;
  WipeEdit(ui->RecoveryKey);
  ui->RecoveryKey->setFocus();
  exec();
  if (ok_) {
    QByteArray utf8 = ui->RecoveryKey->text().toUtf8();
    key.assign(utf8.constData(), static_cast<size_t>(utf8.size()));
    WipeBytes(utf8.data(), static_cast<size_t>(utf8.size()));
  }
  WipeEdit(ui->RecoveryKey);
  return ok_;
}
