#ifndef TRESORIA_SCREENS_QT_CANCEL_BOX_H_
#define TRESORIA_SCREENS_QT_CANCEL_BOX_H_

#include <QDialog>

class QBoxLayout;
class QPushButton;

namespace tresoria {

// A box shown while the program works or waits, which only its Cancel key
// ends: it blocks every other window while it is up, Esc does nothing, as on
// every screen, and it has no close box (a close request from the window
// manager is ignored). Enter presses Cancel when it has the focus.
class CancelBox : public QDialog {
  Q_OBJECT

 protected:
  // `name` is the box's object name, `cancelName` its Cancel key's.
  CancelBox(QWidget* owner, const char* name, const char* cancelName);

  // Lays out `body` above the Cancel key, fixes the size and gives the key
  // the focus; call at the end of the constructor.
  void Finish(QBoxLayout* body);

  // Lets the box repaint and take the Cancel key; false once it was pressed.
  bool Pump();

  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QPushButton* cancel_;
  bool cancelled_ = false;
};

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_QT_CANCEL_BOX_H_
