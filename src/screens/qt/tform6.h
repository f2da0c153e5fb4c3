#ifndef TRESORIA_SCREENS_QT_TFORM6_H_
#define TRESORIA_SCREENS_QT_TFORM6_H_

#include <QDialog>
#include <memory>

#include "store/seal/secret.h"

namespace Ui {
class TForm6;
}

// The recovery key, shown once after sealing is turned on, in a read-only
// box to copy from. Only "I Have Written It Down" closes it.
class TForm6 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm6(QWidget* parent = nullptr);
  ~TForm6() override;

  // Shows `key` modally; on return the box's text is wiped.
  void ShowKey(const tresoria::Secret& key);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::unique_ptr<Ui::TForm6> ui;
  bool written_ = false;
};

extern TForm6* Form6;

#endif  // TRESORIA_SCREENS_QT_TFORM6_H_
