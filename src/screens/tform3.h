#ifndef TRESORIA_SCREENS_TFORM3_H_
#define TRESORIA_SCREENS_TFORM3_H_

#include <QDialog>
#include <memory>
#include <string>

#include "screens/open_file_dialog.h"

namespace Ui {
class TForm3;
}

// The inside-the-vault screen: change the code, add a file, remove a file,
// clear the log, lock the vault again.
class TForm3 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm3(QWidget* parent = nullptr);
  ~TForm3() override;

  void FormCreate();
  void RefreshFileList();

  void Button1Click();  // "Change!"
  void Button2Click();  // "Browse..."
  void Button3Click();  // "Add to the Vault!"
  void Button4Click();  // "Remove From the Vault"
  void removeitemdisplay();
  void Button5Click();  // "Clear Illegal Access Log"
  void Button6Click();  // "Lock The Vault [EXIT]"

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AddListItem(const std::string& name);

  std::unique_ptr<Ui::TForm3> ui;
  tresoria::OpenFileDialog addfile;
};

extern TForm3* Form3;

#endif  // TRESORIA_SCREENS_TFORM3_H_
