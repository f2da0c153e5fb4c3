/*
 * Runs the recovery key dialog. Ask keeps a pointer to the caller's check while it runs the dialog
 * modally, and each OK hands the typed key to that check, closing only when the check accepts it.
 * The parameterless Ask accepts whatever is typed and returns a copy of it.
 */
#include "screens/qt/tform7.h"

#include "screens/qt/design.h"
#include "ui_tform7.h"

using namespace tresoria;

TForm7* Form7 = nullptr;

TForm7::TForm7(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TForm7>()) {
  ui->setupUi(this);
  ApplyDesign(this);
  connect(ui->Button1, &QPushButton::clicked, this, [this] {
    if (tryKey_ == nullptr) return;
    if ((*tryKey_)(ui->RecoveryKey->Text())) {
      taken_ = true;
      close();
    } else {
      ui->RecoveryKey->setFocus(Qt::OtherFocusReason);
    }
  });
  connect(ui->Button2, &QPushButton::clicked, this, &QDialog::close);
}

TForm7::~TForm7() = default;

bool TForm7::Ask(const std::function<bool(const Secret&)>& tryKey) {
  taken_ = false;
  tryKey_ = &tryKey;
  ui->RecoveryKey->Clear();
  ui->RecoveryKey->setFocus(Qt::OtherFocusReason);
  exec();
  // The pointer refers to the caller's function, so it is cleared before Ask returns.
  tryKey_ = nullptr;
  ui->RecoveryKey->Clear();
  return taken_;
}

std::optional<Secret> TForm7::Ask() {
  std::optional<Secret> key;
  Ask([&key](const Secret& typed) {
    key = Secret(typed.View());
    return true;
  });
  return key;
}
