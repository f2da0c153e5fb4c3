#ifndef TRESORIA_TESTS_SCREENS_SCREEN_FIXTURE_H_
#define TRESORIA_TESTS_SCREENS_SCREEN_FIXTURE_H_

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "screens/qt/screens.h"
#include "screens/qt/secret_box.h"
#include "screens/qt/text.h"
#include "screens/qt/tform1.h"
#include "screens/qt/tform2.h"
#include "screens/qt/tform3.h"
#include "screens/qt/tform4.h"
#include "screens/qt/tform5.h"
#include "screens/qt/tform6.h"
#include "screens/qt/tform7.h"
#include "shell/notice.h"
#include "support/temp_dir.h"

namespace tresoria::testing {

// The four screens created as the program creates them, on a store in a
// fresh temporary directory, with every box recorded instead of shown.
class ScreenFixture {
 public:
  // `before` may prepare the store before the screens are created.
  void Start(const std::function<void(StoreContext&)>& before = {}) {
    QCoreApplication::setApplicationName(kApplicationTitle);
    dir_ = std::make_unique<TempDir>();
    ctx = TestContext(Env::Default(), dir_->path());
    if (before) {
      PrepareStoreDir(ctx);
      before(ctx);
    }
    SetBoxRecorder([this](const BoxRecord& box) {
      boxes.push_back(box);
      if (onBox) onBox(box);
    });
    CreateScreens(ctx, ProgramBoxes());
    Form1->show();
  }

  void Stop() {
    DestroyScreens();
    SetBoxRecorder({});
    onBox = nullptr;
    boxes.clear();
    dir_.reset();
  }

  std::string Path(const std::string& name) const { return *dir_ / name; }

  StoreContext ctx;
  std::vector<BoxRecord> boxes;
  // Called as each box comes up, to look at the screens at that moment.
  std::function<void(const BoxRecord&)> onBox;

 private:
  std::unique_ptr<TempDir> dir_;
};

// The screens by the names the tests' tables use.
inline QWidget* Screen(const QString& name) {
  if (name == "access") return Form1;
  if (name == "About") return Form2;
  if (name == "inside") return Form3;
  if (name == "Help") return Form4;
  if (name == "Sealing") return Form5;
  if (name == "key shown") return Form6;
  if (name == "key asked") return Form7;
  qFatal("no screen %s", qPrintable(name));
}

template <class T>
T* Find(QWidget* form, const char* name) {
  T* w = form->findChild<T*>(name);
  if (w == nullptr) qFatal("no widget %s", name);
  return w;
}

inline void Click(QWidget* form, const char* button) {
  QTest::mouseClick(Find<QPushButton>(form, button), Qt::LeftButton);
}

// What a secret box holds, read straight from its guarded memory.
inline Secret Held(QWidget* form, const char* name) { return Find<SecretBox>(form, name)->Text(); }

inline QString Memo(QWidget* form, const char* name) {
  return QString::fromStdString(MemoText(Find<QTextEdit>(form, name)));
}

// Presses access-screen keys: digits, and '<' for "<<".
inline void PressKeys(const std::string& keys) {
  for (char k : keys) {
    const std::string name = k == '<'   ? "Button11"
                             : k == '0' ? "Button10"
                                        : "Button" + std::string(1, k);
    Click(Form1, name.c_str());
  }
}

// Presses OK on the access screen. When the inside screen opens, `inside`
// runs while it is up and then it is closed with "Lock The Vault [EXIT]"
// (unless `inside` closed it). Returns whether it opened.
inline bool PressOk(const std::function<void()>& inside = {}) {
  bool opened = false;
  QTimer::singleShot(0, [&] {
    if (!Form3->isVisible()) return;
    opened = true;
    if (inside) inside();
    if (Form3->isVisible()) Click(Form3, "Button6");
  });
  Click(Form1, "Button12");
  QCoreApplication::processEvents();
  return opened;
}

// Runs `act` once `ready` holds, looking every few milliseconds; the nested
// loops of modal screens and menus keep the timer going. A test's cleanup
// can find the timers not yet fired by their name, "when".
inline void When(std::function<bool()> ready, std::function<void()> act) {
  auto* timer = new QTimer(qApp);
  timer->setObjectName("when");
  QObject::connect(timer, &QTimer::timeout,
                   [timer, ready = std::move(ready), act = std::move(act)] {
                     if (!ready()) return;
                     timer->stop();
                     timer->deleteLater();
                     act();
                   });
  timer->start(5);
}

}  // namespace tresoria::testing

#endif  // TRESORIA_TESTS_SCREENS_SCREEN_FIXTURE_H_
