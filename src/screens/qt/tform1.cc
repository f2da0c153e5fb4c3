/*
 * Builds the access screen from its design form and wires each digit and access key, found by
 * name, to the AccessScreen logic. It answers the logic's AccessView calls by reading and writing
 * memos, opening the other screens' dialogs and showing context menus at the remembered point.
 */
#include "screens/qt/tform1.h"

#include <QContextMenuEvent>
#include <QPushButton>
#include <QTextEdit>

#include "screens/qt/context_menu.h"
#include "screens/qt/design.h"
#include "screens/qt/text.h"
#include "screens/qt/tform2.h"
#include "screens/qt/tform3.h"
#include "screens/qt/tform4.h"
#include "screens/qt/tform7.h"
#include "ui_tform1.h"

using namespace tresoria;

TForm1* Form1 = nullptr;

TForm1::TForm1(StoreContext& store, Boxes& boxes, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TForm1>()), logic_(*this, boxes, store) {
  ui->setupUi(this);
  ApplyDesign(this);
  // Wired from the design's names, as the Win32 screen is.
  for (const DigitKey& key : kDigitKeys) {
    // The digit is captured by value, so each key's lambda keeps its own.
    connect(findChild<QPushButton*>(key.name), &QPushButton::clicked, this,
            [this, digit = key.digit] { logic_.DigitClick(digit); });
  }
  for (const AccessKey& key : kAccessKeys) {
    // click points to an AccessScreen member function, which is called on logic_.
    connect(findChild<QPushButton*>(key.name), &QPushButton::clicked, this,
            [this, click = key.click] { (logic_.*click)(); });
  }
  OpenMenuOnKeys(this, [this](const QPoint& at) {
    // The point is stored before ContextMenu runs, because ShowMenu reads menuAt_ to place the
    // menu.
    menuAt_ = at;
    logic_.ContextMenu();
  });
}

TForm1::~TForm1() = default;

void TForm1::contextMenuEvent(QContextMenuEvent* event) {
  menuAt_ = event->globalPos();
  logic_.ContextMenu();
}

namespace {

QTextEdit* Memo(const QWidget* form, AccessBox box) {
  return form->findChild<QTextEdit*>(DesignName(box));
}

}  // namespace

std::string TForm1::BoxText(AccessBox box) const { return MemoText(Memo(this, box)); }

void TForm1::SetBoxText(AccessBox box, const std::string& text) {
  SetMemoText(Memo(this, box), text);
}

void TForm1::ShowInside(bool newCodeFirst) {
  // This is set before exec, so the deferred request runs once the screen's loop has started.
  if (newCodeFirst) Form3->NewCodeFirstWhenShown();
  Form3->exec();
}

void TForm1::ShowAbout() { Form2->exec(); }

void TForm1::ShowHelp() { Form4->exec(); }

int TForm1::ShowMenu(const Menu& menu) { return ShowContextMenu(this, menu, menuAt_); }

bool TForm1::AskRecoveryKey(const std::function<bool(const Secret&)>& tryKey) {
  return Form7->Ask(tryKey);
}
