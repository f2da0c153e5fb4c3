#ifndef TRESORIA_SCREENS_QT_TFORM1_H_
#define TRESORIA_SCREENS_QT_TFORM1_H_

#include <QPoint>
#include <QWidget>
#include <memory>
#include <string>

#include "screens/access_screen.h"

namespace Ui {
class TForm1;
}

// The access screen, the program's main screen: the keypad with its masked
// entry, the tell-tale panel filled at start-up, and the About and Help keys.
// Its handlers live in tresoria::AccessScreen; this is the Qt view of it,
// which shows its notices and failures in `boxes`.
class TForm1 : public QWidget, private tresoria::AccessView {
  Q_OBJECT

 public:
  TForm1(tresoria::StoreContext& store, tresoria::Boxes& boxes, QWidget* parent = nullptr);
  ~TForm1() override;

  tresoria::IndexRead FormCreate(tresoria::IndexReadAhead ahead = {}) {
    return logic_.FormCreate(std::move(ahead));
  }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // tresoria::AccessView
  std::string BoxText(tresoria::AccessBox box) const override;
  void SetBoxText(tresoria::AccessBox box, const std::string& text) override;
  void ShowInside(bool newCodeFirst) override;
  void ShowAbout() override;
  void ShowHelp() override;
  int ShowMenu(const tresoria::Menu& menu) override;
  bool AskRecoveryKey(const std::function<bool(const tresoria::Secret&)>& tryKey) override;

  std::unique_ptr<Ui::TForm1> ui;
  tresoria::AccessScreen logic_;
  // Where the context menu was asked for, in screen coordinates.
  QPoint menuAt_;
};

extern TForm1* Form1;

#endif  // TRESORIA_SCREENS_QT_TFORM1_H_
