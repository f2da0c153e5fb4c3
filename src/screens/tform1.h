#ifndef TRESORIA_SCREENS_TFORM1_H_
#define TRESORIA_SCREENS_TFORM1_H_

#include <QWidget>
#include <memory>
#include <string>

namespace Ui {
class TForm1;
}

// The access screen, the program's main screen: the keypad with its masked
// entry, the tell-tale panel filled at start-up, and the About and Help keys.
class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  void FormCreate();

  // Digit keys 1 to 9, then 0.
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Button5Click();
  void Button6Click();
  void Button7Click();
  void Button8Click();
  void Button9Click();
  void Button10Click();
  void Button11Click();  // "<<"
  void Button12Click();  // "OK"
  void Button13Click();  // "About"
  void Button14Click();  // "Help"

 private:
  void DigitClick(char digit);
  void ShowEntry();

  std::unique_ptr<Ui::TForm1> ui;
  std::string entry_;
};

extern TForm1* Form1;

#endif  // TRESORIA_SCREENS_TFORM1_H_
