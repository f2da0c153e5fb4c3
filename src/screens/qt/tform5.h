#ifndef TRESORIA_SCREENS_QT_TFORM5_H_
#define TRESORIA_SCREENS_QT_TFORM5_H_

#include <QDialog>
#include <memory>
#include <string>

#include "screens/sealing_screen.h"

namespace Ui {
class TForm5;
}

// The Sealing screen: what sealing guards and what not, "Seal" and "Close".
// Its handlers live in tresoria::SealingScreen; this is the Qt view of it.
class TForm5 : public QDialog, private tresoria::SealingView {
  Q_OBJECT

 public:
  TForm5(tresoria::StoreContext& store, tresoria::Boxes& boxes, QWidget* parent = nullptr);
  ~TForm5() override;

 private:
  // tresoria::SealingView
  void ShowRecoveryKey(const tresoria::Secret& key) override;
  std::optional<tresoria::Secret> AskRecoveryKey() override;
  void CloseScreen() override;

  std::unique_ptr<Ui::TForm5> ui;
  tresoria::SealingScreen logic_;
};

extern TForm5* Form5;

#endif  // TRESORIA_SCREENS_QT_TFORM5_H_
