/*
 * Builds the Help dialog from its generated form with the shared design; its one button closes it.
 */
#include "screens/qt/tform4.h"

#include "screens/qt/design.h"
#include "ui_tform4.h"

TForm4* Form4 = nullptr;

TForm4::TForm4(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TForm4>()) {
  ui->setupUi(this);
  tresoria::ApplyDesign(this);
  connect(ui->Button1, &QPushButton::clicked, this, &TForm4::Button1Click);
}

TForm4::~TForm4() = default;

void TForm4::Button1Click() { close(); }
