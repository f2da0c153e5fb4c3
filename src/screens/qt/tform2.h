/*
 * Declares the About dialog, which owns its generated form, and the global pointer through which
 * other screens open it.
 */
#ifndef TRESORIA_SCREENS_QT_TFORM2_H_
#define TRESORIA_SCREENS_QT_TFORM2_H_

#include <QDialog>
#include <memory>

namespace Ui {
class TForm2;
}

// The About screen.
class TForm2 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm2(QWidget* parent = nullptr);
  ~TForm2() override;

  void Button1Click();  // "OK"

 private:
  std::unique_ptr<Ui::TForm2> ui;
};

extern TForm2* Form2;

#endif  // TRESORIA_SCREENS_QT_TFORM2_H_
