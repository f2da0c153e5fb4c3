// No secret outlives its use in plain memory: the real screens are driven
// through an entry, sealing turned on with its recovery key shown, a code
// change, Lock, an entry with the recovery key typed and Lock again, and
// after each step this process's whole readable memory (/proc/self/mem),
// less the guarded memory secrets live in, is searched for the codes, the
// recovery key with and without its dashes and the vault key's bytes.
#include "support/memory_scan.h"

#include <sodium.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>

#include "screen_fixture.h"
#include "store/seal/key_wrap.h"
#include "store/vault/access_code.h"

using namespace tresoria;
using namespace tresoria::testing;

namespace {

// Eight random digits, made in guarded memory: a literal would stand in
// the program's own pages and be found.
Secret RandomCode() {
  Secret code = Secret::WithRoom(kCodeLength);
  while (code.size() < kCodeLength) code.Append(static_cast<char>('0' + randombytes_uniform(10)));
  return code;
}

// Presses the keypad's key for each digit.
void PressDigits(const Secret& code) {
  for (char d : code.View()) {
    char name[] = "Button10";
    if (d != '0') {
      name[6] = d;
      name[7] = '\0';
    }
    Click(Form1, name);
  }
}

// Types each character as its own key press, as a person does.
void TypeInto(QWidget* box, const Secret& text) {
  for (char c : text.View()) QTest::keyClick(box, c);
}

// Opens `form`'s context menu with Shift+F10 and chooses its first item.
void ChooseFirstMenuItem(QWidget* form) {
  When([] { return QApplication::activePopupWidget() != nullptr; },
       [] {
         auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
         menu->setActiveAction(menu->actions().at(0));
         QTest::keyClick(menu, Qt::Key_Return);
       });
  QApplication::setActiveWindow(form);
  QTest::keyClick(form->windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
  QCoreApplication::processEvents();
}

Secret WithoutDashes(const Secret& key) {
  Secret out = Secret::WithRoom(key.size());
  for (char c : key.View()) {
    if (c != '-') out.Append(c);
  }
  return out;
}

}  // namespace

class MemoryScanTest : public QObject {
  Q_OBJECT
  ScreenFixture f;
  std::vector<Needle> needles_;
  QStringList finds_;

  // Scans now, and keeps what was found with the step's name.
  void Scan(const char* step) {
    QCoreApplication::processEvents();
    for (const std::string& find : FindInOwnMemory(needles_)) {
      finds_ << QString("after %1: %2").arg(step, QString::fromStdString(find));
    }
  }

 private slots:
  void initTestCase() {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer's shadow maps terabytes readable: a scan of every page
    // would not end. The plain build runs the scans.
    QSKIP("the address sanitizer's shadow memory is too large to scan");
#endif
  }
  void cleanup() {
    qDeleteAll(qApp->findChildren<QTimer*>("when"));
    f.Stop();
    needles_.clear();
    finds_.clear();
  }

  // The scan finds what the toolkit's own edit box keeps of a key shown in
  // it as the recovery key used to be (set, selected) and then wiped as it
  // used to be (overwritten where it stood, then cleared), and nothing of
  // the same key typed into our box and cleared. So a clean scan of the
  // screens below means something.
  void scanFindsWhatTheToolkitsBoxKeeps_data() {
    QTest::addColumn<bool>("ours");
    QTest::newRow("the toolkit's box") << false;
    QTest::newRow("our box") << true;
  }
  void scanFindsWhatTheToolkitsBoxKeeps() {
    QFETCH(bool, ours);
    const Secret text = NewRecoveryKey();
    needles_.push_back(MakeNeedle("typed", text.View()));
    {
      QWidget window;
      QWidget* box = ours ? static_cast<QWidget*>(new SecretBox(&window))
                          : static_cast<QWidget*>(new QLineEdit(&window));
      window.show();
      if (auto* edit = qobject_cast<QLineEdit*>(box)) {
        edit->setText(QString::fromUtf8(text.View().data(), qsizetype(text.size())));
        edit->selectAll();
        QCoreApplication::processEvents();
        const QString held = edit->text();
        auto* chars = const_cast<QChar*>(held.constData());
        std::fill(chars, chars + held.size(), QChar(u'0'));
        edit->clear();
      } else {
        auto* secret = static_cast<SecretBox*>(box);
        secret->SetText(text);
        QCoreApplication::processEvents();
        secret->Clear();
        TypeInto(box, text);
        secret->Clear();
      }
      Scan("shown and wiped");
    }
    if (ours) {
      QVERIFY2(finds_.isEmpty(), qPrintable(finds_.join("\n")));
    } else {
      QVERIFY2(!finds_.isEmpty(), "the toolkit's box left nothing behind");
    }
  }

  void noSecretLeftInPlainMemory() {
    const Secret code = RandomCode();
    Secret newCode = RandomCode();
    while (newCode.Matches(code)) newCode = RandomCode();
    f.Start([&](StoreContext& ctx) {
      ctx.sealKdf = KdfLimits::Minimum();
      SetCode(ctx, code, code);
    });
    f.ctx.sealKdf = KdfLimits::Minimum();
    needles_.push_back(MakeNeedle("the code", code.View()));
    needles_.push_back(MakeNeedle("the new code", newCode.View()));

    // In with the code; sealing on, its recovery key shown; the code changed.
    std::optional<Secret> recovery;
    When([] { return Form5->isVisible(); }, [] { Click(Form5, "Button1"); });
    When([] { return Form6->isVisible(); },
         [&] {
           recovery = Held(Form6, "RecoveryKey");
           needles_.push_back(MakeNeedle("the recovery key", recovery->View()));
           needles_.push_back(
               MakeNeedle("the recovery key without dashes", WithoutDashes(*recovery).View()));
           needles_.push_back(MakeNeedle("the vault key", f.ctx.seal->Key().View()));
           Scan("the recovery key shown");
           Click(Form6, "Button1");
         });
    PressDigits(code);
    QVERIFY(PressOk([&] {
      Scan("entry");
      ChooseFirstMenuItem(Form3);
      TypeInto(Find<QWidget>(Form3, "New"), newCode);
      TypeInto(Find<QWidget>(Form3, "NewVerified"), newCode);
      Click(Form3, "Button1");
      Scan("a code change");
    }));
    QVERIFY(recovery.has_value());
    QCOMPARE(f.boxes.back().caption, QString("Update Complete"));
    Scan("Lock");

    // In with the recovery key, typed key by key; then Lock again.
    bool inside = false;
    When([] { return Form7->isVisible(); },
         [&] {
           TypeInto(Find<QWidget>(Form7, "RecoveryKey"), *recovery);
           Click(Form7, "Button1");
         });
    When([] { return Form3->isVisible(); },
         [&] {
           inside = true;
           Scan("the recovery key typed");
           Click(Form3, "Button6");
         });
    ChooseFirstMenuItem(Form1);
    QVERIFY(inside);
    Scan("Lock after the recovery key");
    QVERIFY2(finds_.isEmpty(), qPrintable(finds_.join("\n")));
  }
};

QTEST_MAIN(MemoryScanTest)
#include "memory_scan_test.moc"
