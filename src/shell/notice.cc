#include "shell/notice.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>

#include "shell/handler.h"

namespace tresoria {
namespace {

std::function<void(const BoxRecord&)>& Recorder() {
  static std::function<void(const BoxRecord&)> recorder;
  return recorder;
}

// UTF-8, as Boxes says.
QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

class QtBoxes : public Boxes {
 public:
  void ShowNotice(const std::string& text, const std::string& caption) override {
    tresoria::ShowNotice(FromUtf8(text), FromUtf8(caption));
  }
  void ShowError(const std::string& text) override { ShowErrorBox(FromUtf8(text)); }
};

}  // namespace

Boxes& ProgramBoxes() {
  static QtBoxes boxes;
  return boxes;
}

bool RunHandler(const std::function<void()>& body) { return RunHandler(ProgramBoxes(), body); }

void SetBoxRecorder(std::function<void(const BoxRecord&)> recorder) {
  Recorder() = std::move(recorder);
}

bool RecordInstead(const BoxRecord& box) {
  if (!Recorder()) return false;
  Recorder()(box);
  return true;
}

void ShowNotice(const QString& text, const QString& caption) {
  if (Recorder()) {
    Recorder()({BoxKind::Notice, text, caption});
    return;
  }
  // A screen shown modally blocks every window outside its own family, a box
  // without an owner included; so the box joins the modal screen's family
  // (still non-modal, leaving that screen usable) when one is up.
  QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok,
                  QApplication::activeModalWidget());
  box.setObjectName("notice");
  // exec() would make the box modal; a box without an owner leaves every
  // screen usable, so it gets a loop of its own instead.
  box.setWindowModality(Qt::NonModal);
  QEventLoop loop;
  QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
  box.show();
  loop.exec();
}

void ShowErrorBox(const QString& text) {
  const QString caption = QCoreApplication::applicationName();
  if (Recorder()) {
    Recorder()({BoxKind::Error, text, caption});
    return;
  }
  QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
  box.setObjectName("errorBox");
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace tresoria
