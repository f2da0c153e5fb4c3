#ifndef TRESORIA_SCREENS_QT_TFORM7_H_
#define TRESORIA_SCREENS_QT_TFORM7_H_

#include <QDialog>
#include <memory>
#include <optional>

#include "store/seal/secret.h"

namespace Ui {
class TForm7;
}

// The box of the access screen's "Enter the Recovery Key...": the key's
// field, OK and Cancel.
class TForm7 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm7(QWidget* parent = nullptr);
  ~TForm7() override;

  // Shows the box empty and waits: the key typed after OK, nullopt after
  // Cancel. The field is wiped either way.
  std::optional<tresoria::Secret> Ask();

 private:
  std::unique_ptr<Ui::TForm7> ui;
  bool ok_ = false;
};

extern TForm7* Form7;

#endif  // TRESORIA_SCREENS_QT_TFORM7_H_
