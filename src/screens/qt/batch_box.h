#ifndef TRESORIA_SCREENS_QT_BATCH_BOX_H_
#define TRESORIA_SCREENS_QT_BATCH_BOX_H_

#include <QDialog>

#include "screens/inside_screen.h"

namespace tresoria {

// The box that asks about many files at once ("Add to the Vault", "Remove
// from the Vault"): its lines above a row of keys, Cancel last. It blocks
// every other window while it is up; Esc and the close box answer Cancel,
// Enter presses the focused key, and no key is pressed by default.
class BatchBoxDialog : public QDialog {
  Q_OBJECT

 public:
  BatchBoxDialog(const BatchBox& box, QWidget* owner);

  // Each key's object name: "batchAdd", "batchTakeOut", "batchRemove",
  // "batchCancel".
  static const char* KeyName(BatchChoice key);

  // The key pressed, kCancel for a close.
  BatchChoice Choice() const { return choice_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  BatchChoice choice_ = BatchChoice::kCancel;
};

// Shows `box` modally and returns the key pressed.
BatchChoice AskBatch(const BatchBox& box, QWidget* owner);

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_QT_BATCH_BOX_H_
