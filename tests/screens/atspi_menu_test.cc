// What a screen reader reads over AT-SPI while a context menu is open: the
// real program's screens on a display of their own, with a private session
// bus and the accessibility bus (run_with_bus.sh), the access screen's menu
// opened with Shift+F10 and the tree dumped from another process, as a
// screen reader walks it.
#include <QApplication>
#include <QMenu>
#include <QProcess>

#include "screen_fixture.h"

using namespace tresoria;
using namespace tresoria::testing;

class AtspiMenuTest : public QObject {
  Q_OBJECT
  ScreenFixture f;

 private slots:
  void cleanup() { f.Stop(); }

  void openMenuIsInTheDump() {
    const QString dumper = qEnvironmentVariable("TRESORIA_ATSPI_DUMP");
    if (dumper.isEmpty() || QGuiApplication::platformName() != "xcb") {
      QSKIP("needs the display and buses of run_with_bus.sh");
    }
    f.Start();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    QString dump, errors;
    bool dumped = false;
    QProcess process;
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
      QWidget* popup = QApplication::activePopupWidget();
      if (popup == nullptr || process.state() != QProcess::NotRunning || dumped) return;
      timer->stop();
      QObject::connect(&process, &QProcess::finished, [&, popup] {
        dump = QString::fromUtf8(process.readAllStandardOutput());
        errors = QString::fromUtf8(process.readAllStandardError());
        dumped = true;
        popup->close();
      });
      // Asked while the menu's own loop runs, which answers the bus.
      process.start(dumper, {QCoreApplication::applicationName()});
    });
    timer->start(20);
    QApplication::setActiveWindow(Form1);
    QTest::keyClick(Form1->windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    QTRY_VERIFY_WITH_TIMEOUT(dumped, 20000);
    delete timer;
    const QStringList lines = dump.split('\n');
    QVERIFY2(lines.filter("Tresoria").size() >= 1, qPrintable(dump + errors));
    QStringList items;
    bool inMenu = false;
    for (const QString& line : lines) {
      if (line.trimmed().startsWith("popup menu:")) inMenu = true;
      if (inMenu && line.trimmed().startsWith("menu item:")) items << line.trimmed();
    }
    QVERIFY2(items.contains("menu item: Enter the Recovery Key..."), qPrintable(dump + errors));
  }
};

QTEST_MAIN(AtspiMenuTest)
#include "atspi_menu_test.moc"
