/*
 * Declares the Help dialog, which owns its generated form through a unique pointer, and the global
 * Form4 pointer that the access screen opens it through.
 */
#ifndef TRESORIA_SCREENS_QT_TFORM4_H_
#define TRESORIA_SCREENS_QT_TFORM4_H_

#include <QDialog>
#include <memory>

namespace Ui {
class TForm4;
}

// The Help screen.
class TForm4 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm4(QWidget* parent = nullptr);
  ~TForm4() override;

  void Button1Click();  // "OK"

 private:
  std::unique_ptr<Ui::TForm4> ui;
};

extern TForm4* Form4;

#endif  // TRESORIA_SCREENS_QT_TFORM4_H_
