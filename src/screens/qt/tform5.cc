/*
 * Qt window of the Sealing screen: each button is found by name from kSealingKeys and wired to its
 * SealingScreen handler, and the view calls that logic makes are passed on to the recovery key
 * dialogs Form6 and Form7.
 */
#include "screens/qt/tform5.h"

#include "screens/qt/design.h"
#include "screens/qt/tform6.h"
#include "screens/qt/tform7.h"
#include "ui_tform5.h"

using namespace tresoria;

TForm5* Form5 = nullptr;

TForm5::TForm5(StoreContext& store, Boxes& boxes, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TForm5>()), logic_(*this, boxes, store) {
  ui->setupUi(this);
  ApplyDesign(this);
  for (const SealingKey& key : kSealingKeys) {
    connect(findChild<QPushButton*>(key.name), &QPushButton::clicked, this,
            [this, click = key.click] { (logic_.*click)(); });
  }
}

TForm5::~TForm5() = default;

void TForm5::ShowRecoveryKey(const Secret& key) { Form6->ShowKey(key); }

std::optional<Secret> TForm5::AskRecoveryKey() { return Form7->Ask(); }

void TForm5::CloseScreen() { close(); }
