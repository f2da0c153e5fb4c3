/*
 * Builds the About dialog from its design form and closes it when its one key is clicked.
 */
#include "screens/qt/tform2.h"

#include "screens/qt/design.h"
#include "ui_tform2.h"

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TForm2>()) {
  ui->setupUi(this);
  tresoria::ApplyDesign(this);
  connect(ui->Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
}

TForm2::~TForm2() = default;

void TForm2::Button1Click() { close(); }
