#ifndef TRESORIA_SCREENS_QT_TFORM8_H_
#define TRESORIA_SCREENS_QT_TFORM8_H_

#include <QDialog>
#include <memory>

#include "store/vault/vault_files.h"

namespace Ui {
class TForm8;
}

// "Files in the Vault": each listed name with its state, read-only, whether
// sealing is on, and "Close".
class TForm8 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm8(QWidget* parent = nullptr);
  ~TForm8() override;

  // Fills the list and the sealing line from `files`, then shows the screen
  // modally.
  void ShowFiles(const tresoria::VaultFiles& files);

 private:
  std::unique_ptr<Ui::TForm8> ui;
};

extern TForm8* Form8;

#endif  // TRESORIA_SCREENS_QT_TFORM8_H_
