// No code, entry or verifier is ever shown or written where it can be read:
// the screens are driven through a wrong entry, a right one, a change of
// code, a rejected change and I/O errors, and every text a person could see
// (boxes, every text field of every screen), everything written to stderr,
// and the log are searched for the digits typed and for the verifier.
#include <unistd.h>

#include <QAbstractItemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryFile>
#include <QTextEdit>
#include <cstdio>
#include <filesystem>

#include "screen_fixture.h"
#include "store/vault/access_code.h"
#include "support/fault_env.h"

using namespace tresoria;
using namespace tresoria::testing;

namespace {

// Sends the process's stderr to a file while it lives, then reads it back.
class CapturedStderr {
 public:
  CapturedStderr() {
    std::fflush(stderr);
    saved_ = ::dup(2);
    file_ = std::tmpfile();
    ::dup2(::fileno(file_), 2);
  }
  ~CapturedStderr() { Stop(); }
  std::string Stop() {
    if (saved_ < 0) return text_;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
    std::rewind(file_);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) text_.append(buf, n);
    std::fclose(file_);
    return text_;
  }

 private:
  int saved_ = -1;
  std::FILE* file_ = nullptr;
  std::string text_;
};

// Every text a person could read off the screens right now.
QStringList ScreenTexts() {
  QStringList texts;
  for (QWidget* form : {static_cast<QWidget*>(Form1), static_cast<QWidget*>(Form3)}) {
    for (auto* w : form->findChildren<QLineEdit*>()) texts << w->displayText();
    for (auto* w : form->findChildren<QTextEdit*>()) texts << w->toPlainText();
    for (auto* w : form->findChildren<QLabel*>()) texts << w->text();
    for (auto* w : form->findChildren<QListView*>()) {
      for (int i = 0; i < w->model()->rowCount(); ++i)
        texts << w->model()->index(i, 0).data().toString();
    }
  }
  return texts;
}

}  // namespace

class SecrecyScreenTest : public QObject {
  Q_OBJECT
  ScreenFixture f;

  QWidget* Edit(const char* name) { return Find<QWidget>(Form3, name); }
  void ChangeCode(const QString& code, const QString& verify) {
    QTest::keyClicks(Edit("New"), code);
    QTest::keyClicks(Edit("NewVerified"), verify);
    Click(Form3, "Button1");
  }

 private slots:
  void cleanup() { f.Stop(); }

  void noSecretInAnyTextOrStream() {
    const std::vector<std::string> secrets = {"24681357", "13572468", "97531864",
                                              "11112222", "11112223", "55554444"};
    QStringList seen;
    std::string verifiers;
    f.onBox = [&](const BoxRecord&) { seen << ScreenTexts(); };
    FaultEnv faulty(Env::Default());
    CapturedStderr err;

    f.Start([](StoreContext& ctx) { SetCode(ctx, Secret("24681357"), Secret("24681357")); });
    verifiers += ReadAll(f.ctx.paths.accessCode);
    PressKeys("13572468");  // wrong
    seen << ScreenTexts();
    QVERIFY(!PressOk());
    PressKeys("24681357");
    QVERIFY(PressOk([&] {
      ChangeCode("97531864", "97531864");
      verifiers += ReadAll(f.ctx.paths.accessCode);
      ChangeCode("11112222", "11112223");  // rejected
      // A change that fails part-way, in the error box.
      f.ctx.env = &faulty;
      faulty.Arm(FaultEnv::Kind::kErrno, 3, EIO, /*persist=*/true);
      ChangeCode("55554444", "55554444");
      f.ctx.env = Env::Default();
      seen << ScreenTexts();
    }));
    // An unreadable code file at the next entry, in the error box too.
    ::unlink(f.ctx.paths.accessCode.c_str());
    std::filesystem::create_directory(f.ctx.paths.accessCode);
    PressKeys("97531864");
    QVERIFY(!PressOk());
    seen << ScreenTexts();
    const std::string stderrText = err.Stop();

    QStringList boxTexts;
    for (const auto& box : f.boxes) {
      boxTexts << box.text << box.caption;
      seen << box.text << box.caption;
    }
    // The run went where it should, boxes and all.
    QVERIFY2(boxTexts.contains("ACCESS CODE INCORRECT!"), qPrintable(boxTexts.join("|")));
    QVERIFY(boxTexts.contains("Your Access Code is Updated!"));
    QVERIFY(boxTexts.contains("Your Access Code MUST be 8 DIGITS and verify correctly"));
    QVERIFY2(boxTexts.contains("I/O error 5."), qPrintable(boxTexts.join("|")));
    QVERIFY2(boxTexts.contains("File access denied."), qPrintable(boxTexts.join("|")));
    QVERIFY(verifiers.find("$argon2id$") != std::string::npos);

    const std::string all =
        seen.join("\n").toStdString() + "\n" + stderrText + "\n" + ReadAll(f.ctx.paths.illegalLog);
    for (const auto& secret : secrets) {
      QVERIFY2(all.find(secret) == std::string::npos, secret.c_str());
    }
    QVERIFY(all.find("$argon2") == std::string::npos);
    for (const auto& line : QString::fromStdString(verifiers).split("\r\n", Qt::SkipEmptyParts)) {
      const std::string hash = line.section('$', -1).toStdString();  // the digest itself
      QVERIFY(all.find(hash) == std::string::npos);
    }
  }
};

QTEST_MAIN(SecrecyScreenTest)
#include "secrecy_screen_test.moc"
