#include "screens/qt/tform1.h"

#include "screens/qt/design.h"
#include "screens/qt/text.h"
#include "screens/qt/tform2.h"
#include "screens/qt/tform3.h"
#include "screens/qt/tform4.h"
#include "shell/notice.h"
#include "ui_tform1.h"

using namespace tresoria;

TForm1* Form1 = nullptr;

TForm1::TForm1(StoreContext& store, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TForm1>()), logic_(*this, store) {
  ui->setupUi(this);
  ApplyDesign(this);
  connect(ui->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(ui->Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(ui->Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(ui->Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
  connect(ui->Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
  connect(ui->Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
  connect(ui->Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
  connect(ui->Button8, &QPushButton::clicked, this, &TForm1::Button8Click);
  connect(ui->Button9, &QPushButton::clicked, this, &TForm1::Button9Click);
  connect(ui->Button10, &QPushButton::clicked, this, &TForm1::Button10Click);
  connect(ui->Button11, &QPushButton::clicked, this, &TForm1::Button11Click);
  connect(ui->Button12, &QPushButton::clicked, this, &TForm1::Button12Click);
  connect(ui->Button13, &QPushButton::clicked, this, &TForm1::Button13Click);
  connect(ui->Button14, &QPushButton::clicked, this, &TForm1::Button14Click);
}

TForm1::~TForm1() = default;

namespace {

QTextEdit* Memo(Ui::TForm1& ui, AccessBox box) {
  switch (box) {
    case AccessBox::Code:
      return ui.Code;
    case AccessBox::illegal:
      return ui.illegal;
    case AccessBox::Sysfiles:
      return ui.Sysfiles;
    case AccessBox::Vaultfiles:
      return ui.Vaultfiles;
    case AccessBox::Status:
      break;
  }
  return ui.Status;
}

}  // namespace

std::string TForm1::BoxText(AccessBox box) const { return MemoText(Memo(*ui, box)); }

void TForm1::SetBoxText(AccessBox box, const std::string& text) {
  SetMemoText(Memo(*ui, box), text);
}

void TForm1::ShowInside() { Form3->exec(); }

void TForm1::ShowAbout() { Form2->exec(); }

void TForm1::ShowHelp() { Form4->exec(); }

void TForm1::ShowNotice(const std::string& text, const std::string& caption) {
  ProgramBoxes().ShowNotice(text, caption);
}

void TForm1::ShowError(const std::string& text) { ProgramBoxes().ShowError(text); }
