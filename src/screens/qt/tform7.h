#ifndef TRESORIA_SCREENS_QT_TFORM7_H_
#define TRESORIA_SCREENS_QT_TFORM7_H_

#include <QDialog>
#include <functional>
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

  // Shows the box empty and waits. Each OK hands what is typed to `tryKey`;
  // the box closes once that returns true (and Ask returns true), and
  // otherwise stays up with the text as typed, to be put right. Cancel or
  // the close box return false. The field is wiped once the box closes.
  bool Ask(const std::function<bool(const tresoria::Secret&)>& tryKey);
  // The key typed after OK, nullopt after Cancel.
  std::optional<tresoria::Secret> Ask();

 private:
  std::unique_ptr<Ui::TForm7> ui;
  const std::function<bool(const tresoria::Secret&)>* tryKey_ = nullptr;
  bool taken_ = false;
};

extern TForm7* Form7;

#endif  // TRESORIA_SCREENS_QT_TFORM7_H_
