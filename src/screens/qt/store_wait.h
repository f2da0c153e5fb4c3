#ifndef TRESORIA_SCREENS_QT_STORE_WAIT_H_
#define TRESORIA_SCREENS_QT_STORE_WAIT_H_

#include <QDialog>
#include <functional>

class QPushButton;

namespace tresoria {

// The note shown while another Tresoria holds the store: what is waited for,
// and a Cancel key. Like the progress box it blocks the other windows and
// only its Cancel key ends it.
class StoreWaitNote : public QDialog {
  Q_OBJECT

 public:
  explicit StoreWaitNote(QWidget* owner);

  // Lets the note repaint and take the Cancel key; false once it was pressed.
  bool Pump();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QPushButton* cancel_;
  bool cancelled_ = false;
};

// The store context's waitForStore for the program: brings up the note, tries
// the store about every 50 ms while pumping events, and throws Cancelled
// when Cancel is pressed.
std::function<void(const std::function<bool()>&)> StoreWaitHook();

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_QT_STORE_WAIT_H_
