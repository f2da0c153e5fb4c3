// The About and Help screens, and what every screen shares: keys, the "TM"
// beside the product name, fixed sizes.
#include <QLabel>

#include "screen_fixture.h"
#include "store/vault/access_code.h"

using namespace tresoria;
using namespace tresoria::testing;

// Each private slot runs as a QtTest test function, and each `_data` slot feeds its namesake one
// row at a time.
class AboutHelpTest : public QObject {
  Q_OBJECT
  ScreenFixture f;

 private slots:
  // QtTest calls this after every test function and every data row, so each row starts its own
  // fixture with `f.Start`.
  void cleanup() { f.Stop(); }

  void openAndCloseLeaveTheAccessScreenAlone_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("byCloseBox");
    QTest::newRow("About, OK") << "About" << QByteArray("Button13") << false;
    QTest::newRow("About, close box") << "About" << QByteArray("Button13") << true;
    QTest::newRow("Help, OK") << "Help" << QByteArray("Button14") << false;
    QTest::newRow("Help, close box") << "Help" << QByteArray("Button14") << true;
  }
  void openAndCloseLeaveTheAccessScreenAlone() {
    QFETCH(QString, which);
    QFETCH(QByteArray, key);
    QFETCH(bool, byCloseBox);
    // The code is set to 12345678 and only "12" is typed, so a half-typed entry is in place while
    // About or Help opens and closes.
    f.Start([](StoreContext& ctx) { SetCode(ctx, Secret("12345678"), Secret("12345678")); });
    PressKeys("12");
    const QStringList memos{"illegal", "Sysfiles", "Vaultfiles", "Status"};
    QStringList tellTale;
    for (const QString& m : memos) tellTale << Memo(Form1, m.toLatin1().constData());

    for (int round = 0; round < 3; ++round) {
      bool shown = false;
      // The timer is queued before the click because the screen is modal. `Click` does not return
      // until the screen closes, so this lambda runs inside the screen's own event loop, records
      // that it is up and modal, and closes it.
      QTimer::singleShot(0, [&] {
        auto* screen = static_cast<QDialog*>(Screen(which));
        shown = screen->isVisible() && screen->isModal();
        if (byCloseBox) {
          screen->close();
        } else {
          Click(screen, "Button1");
        }
      });
      // Three rounds of the same key check that reopening a screen that was already closed still
      // works.
      Click(Form1, key.constData());
      QVERIFY(shown);
      QVERIFY(!Screen(which)->isVisible());
    }
    // Two asterisks mean the "12" typed before the rounds is still there.
    QCOMPARE(Memo(Form1, "Code"), QString("**"));
    QStringList after;
    for (const QString& m : memos) after << Memo(Form1, m.toLatin1().constData());
    QCOMPARE(after, tellTale);
    // "12" plus "345678" completes the stored code, so OK must still grant entry.
    PressKeys("345678");
    QVERIFY(PressOk());
  }

  // No default or cancel button: Esc leaves a screen up, and Enter or Space
  // press only the button that has the focus.
  void keys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Esc") << int(Qt::Key_Escape) << false;
    QTest::newRow("Enter") << int(Qt::Key_Return) << true;
    QTest::newRow("Space") << int(Qt::Key_Space) << true;
  }
  void keys() {
    QFETCH(int, key);
    QFETCH(bool, closes);
    f.Start();
    bool stillShown = false;
    // Esc leaves Form2 up, so the lambda closes it itself. Otherwise the modal click on Button13
    // would never return.
    QTimer::singleShot(0, [&] {
      auto* ok = Find<QPushButton>(Form2, "Button1");
      ok->setFocus();
      QTest::keyClick(ok, Qt::Key(key));
      stillShown = Form2->isVisible();
      if (stillShown) Form2->close();
    });
    Click(Form1, "Button13");
    QCOMPARE(stillShown, !closes);
  }

  void trademarkFollowsTheProductName_data() {
    QTest::addColumn<QString>("screen");
    QTest::newRow("access") << "access";
    QTest::newRow("About") << "About";
    QTest::newRow("Help") << "Help";
  }
  void trademarkFollowsTheProductName() {
    QFETCH(QString, screen);
    f.Start();
    QWidget* form = Screen(screen);
    auto* name = Find<QLabel>(form, "Label2");
    auto* tm = Find<QLabel>(form, "Label3");
    QCOMPARE(name->text(), QString("Tresoria"));
    // The gap is measured from where the drawn text ends, not from the label's box. For example, a
    // name at x 100 whose text is 80 wide ends at 180, and a TM at x 183 gives a gap of 3.
    const int textEnd = name->x() + name->fontMetrics().horizontalAdvance(name->text());
    const int gap = tm->x() - textEnd;
    QVERIFY2(gap >= 2 && gap <= 4, qPrintable(QString("gap %1").arg(gap)));
    QCOMPARE(tm->y(), name->y());
  }

  void screensHaveTheirFixedClientSizes_data() {
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("caption");
    QTest::newRow("access") << "access" << QSize(440, 374) << "Tresoria";
    QTest::newRow("About") << "About" << QSize(292, 195) << "About Tresoria";
    QTest::newRow("inside") << "inside" << QSize(439, 389) << "Inside the Tresoria";
    QTest::newRow("Help") << "Help" << QSize(359, 352) << "Help";
  }
  void screensHaveTheirFixedClientSizes() {
    QFETCH(QString, screen);
    QFETCH(QSize, size);
    QFETCH(QString, caption);
    f.Start();
    QWidget* form = Screen(screen);
    // Size, minimum and maximum all match, so the screen cannot be resized, even though the
    // min/max hint flags are set.
    QCOMPARE(form->size(), size);
    QCOMPARE(form->minimumSize(), size);
    QCOMPARE(form->maximumSize(), size);
    QCOMPARE(form->windowTitle(), caption);
    QVERIFY(form->windowFlags() & Qt::WindowMinMaxButtonsHint);
    QVERIFY(form->windowFlags() & Qt::WindowSystemMenuHint);
  }

  // Help says that sealing exists and where it is, on a line of its own
  // that fits the screen beside the design's lines.
  void helpSaysWhereSealingIs() {
    f.Start();
    Form4->show();
    auto* line = Find<QLabel>(Form4, "Label17");
    QCOMPARE(line->text(), QString("Right-click inside the vault to seal (encrypt) your files."));
    QVERIFY(line->isVisible());
    // QRect::right() is x + width - 1, so the strict comparison keeps the label's last pixel
    // inside the screen.
    QVERIFY2(line->geometry().right() < Form4->width(), "the line fits the screen");
    // Each other label is named in the failure message, so an overlap points to the label that
    // collides.
    for (QLabel* other : Form4->findChildren<QLabel*>()) {
      if (other != line)
        QVERIFY2(!other->geometry().intersects(line->geometry()), qPrintable(other->objectName()));
    }
  }
};

// The moc include is needed because Q_OBJECT sits in this .cc file rather than a header.
QTEST_MAIN(AboutHelpTest)
#include "about_help_test.moc"
