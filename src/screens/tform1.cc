/*
 * Runs the access screen. Digit keys build the typed code in entry_, capped at kCodeLength and
 * shown only as asterisks. OK checks the code against the store, then opens the inside screen or
 * shows a notice, and clears the entry afterwards. At start-up FormCreate runs the tell-tale check
 * and fills its four boxes. Handlers that touch the store run through RunHandler.
 */
#include "screens/tform1.h"

#include "app/handler.h"
#include "app/notice.h"
#include "screens/app_store.h"
#include "screens/design.h"
#include "screens/text.h"
#include "screens/tform2.h"
#include "screens/tform3.h"
#include "screens/tform4.h"
#include "store/access_code.h"
#include "store/tell_tale.h"
#include "ui_tform1.h"

using namespace tresoria;

TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TForm1>()) {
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

void TForm1::FormCreate() {
  RunHandler([this] {
    entry_.clear();
    ShowEntry();
    TellTaleReport report;
    // Seeds the report with the status box's current text, so RunTellTale starts from it.
    report.status = MemoText(ui->Status);
    // The boxes show what the check reached even when it stops on a failure.
    auto fill = [&] {
      SetMemoText(ui->illegal, report.lastAttempt);
      SetMemoText(ui->Sysfiles, report.systemFiles);
      SetMemoText(ui->Vaultfiles, report.vaultFiles);
      SetMemoText(ui->Status, report.status);
    };
    try {
      RunTellTale(AppStore(), report);
    } catch (...) {
      fill();
      // Rethrown after filling so RunHandler still sees the failure.
      throw;
    }
    fill();
  });
}

void TForm1::DigitClick(char digit) {
  // Presses beyond kCodeLength are dropped silently, so the entry never grows past the code
  // length.
  if (entry_.size() < kCodeLength) {
    entry_ += digit;
    ShowEntry();
  }
}

// Shows one asterisk per typed digit and never the digits themselves: three digits show as ***.
void TForm1::ShowEntry() { SetMemoText(ui->Code, std::string(entry_.size(), '*')); }

void TForm1::Button1Click() { DigitClick('1'); }
void TForm1::Button2Click() { DigitClick('2'); }
void TForm1::Button3Click() { DigitClick('3'); }
void TForm1::Button4Click() { DigitClick('4'); }
void TForm1::Button5Click() { DigitClick('5'); }
void TForm1::Button6Click() { DigitClick('6'); }
void TForm1::Button7Click() { DigitClick('7'); }
void TForm1::Button8Click() { DigitClick('8'); }
void TForm1::Button9Click() { DigitClick('9'); }
void TForm1::Button10Click() { DigitClick('0'); }

void TForm1::Button11Click() {
  // Backspace on an empty entry does nothing but redraw.
  if (!entry_.empty()) entry_.pop_back();
  ShowEntry();
}

void TForm1::Button12Click() {
  RunHandler([this] {
    // Any result other than Denied counts as a correct entry.
    if (CheckEntry(AppStore(), entry_) == EntryResult::Denied) {
      ShowNotice("ACCESS CODE INCORRECT!", "ERROR");
    } else {
      Form3->exec();
    }
    // Cleared on both outcomes, including after the modal inside screen closes, so the code does
    // not stay typed in.
    entry_.clear();
    ShowEntry();
  });
}

void TForm1::Button13Click() { Form2->exec(); }

void TForm1::Button14Click() { Form4->exec(); }
