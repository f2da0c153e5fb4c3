// The shell's two boxes, shown for real, and how handler failures reach them.
#include <QApplication>
#include <QMessageBox>

#include "screen_fixture.h"
#include "shell/notice.h"
#include "store/base/io_error.h"

using namespace tresoria;
using namespace tresoria::testing;

class ShellTest : public QObject {
  Q_OBJECT
  ScreenFixture f;

  // Returns the first visible message box among the top-level widgets, or nullptr when none is up.
  // It is used both to wait for a box to appear and to check that pressing OK closed it.
  static QMessageBox* VisibleBox() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    }
    return nullptr;
  }

  // Notes whether a message box is told that a modal window blocks it.
  class BlockWatch : public QObject {
   public:
    bool blocked = false;
    // Returning false lets every event go on to its target. The filter only records whether a
    // message box was sent WindowBlocked.
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::WindowBlocked && qobject_cast<QMessageBox*>(watched)) {
        blocked = true;
      }
      return false;
    }
  };

  // screensBlocked starts true, so a check that the screens stay usable fails unless a box was
  // actually examined and found unblocked.
  struct Seen {
    bool found = false;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    Qt::WindowModality modality = Qt::NonModal;
    bool screensBlocked = true;
  };

  // Looks at the box that comes up, then presses its OK.
  static void WatchNextBox(Seen& seen) {
    // The zero-delay timer runs from an event loop that spins while the box is up. The callers
    // check seen right after ShowNotice or ShowErrorBox returns, so that call must not return
    // before OK is pressed. seen is captured by reference and must outlive that call.
    QTimer::singleShot(0, [&seen] {
      // Polls the event loop until a box shows. If it never does, the verify returns from the
      // lambda early and found stays false.
      QTRY_VERIFY(VisibleBox() != nullptr);
      QMessageBox* box = VisibleBox();
      seen.found = true;
      seen.title = box->windowTitle();
      seen.text = box->text();
      seen.icon = box->icon();
      seen.buttons = box->standardButtons();
      seen.modality = box->windowModality();
      // A non-null active modal widget means every other window is blocked by that modal window.
      seen.screensBlocked = QApplication::activeModalWidget() != nullptr;
      QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
  }

 private slots:
  void init() {
    f.Start();
    // Runs after f.Start, so the empty recorder replaces whatever the fixture set up, and real
    // boxes are shown.
    SetBoxRecorder({});  // these tests drive the real boxes
  }
  void cleanup() { f.Stop(); }

  void noticeHasNoIconNoOwnerAndLeavesScreensUsable() {
    Seen seen;
    WatchNextBox(seen);
    ShowNotice("File Added to the Vault!", "Added File");
    QVERIFY(seen.found);
    QCOMPARE(seen.title, QString("Added File"));
    QCOMPARE(seen.text, QString("File Added to the Vault!"));
    QCOMPARE(seen.icon, QMessageBox::NoIcon);
    QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(seen.modality, Qt::NonModal);
    QVERIFY(!seen.screensBlocked);
    // Pressing OK must have closed the box, not just hidden it behind the screens.
    QVERIFY(VisibleBox() == nullptr);
  }

  // Notices from a screen shown modally must not be blocked by it.
  void noticeOverAModalScreenCanBePressed() {
    BlockWatch watch;
    // An application-wide filter sees the events of every object, including a notice box opened
    // later.
    qApp->installEventFilter(&watch);
    Seen seen;
    QVERIFY(PressOk([&] {
      WatchNextBox(seen);
      Click(Form3, "Button5");  // "Clear Illegal Access Log"
    }));
    qApp->removeEventFilter(&watch);
    QVERIFY(seen.found);
    QCOMPARE(seen.title, QString("Cleared Log"));
    QVERIFY(!watch.blocked);
  }

  void errorBoxBlocksEveryWindow() {
    Seen seen;
    WatchNextBox(seen);
    ShowErrorBox("File access denied.");
    QVERIFY(seen.found);
    QCOMPARE(seen.title, QString("Tresoria"));
    QCOMPARE(seen.text, QString("File access denied."));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(seen.modality, Qt::ApplicationModal);
    QVERIFY(seen.screensBlocked);
  }

  // failure picks which throw step makes. An empty title marks the one row where nothing fails,
  // and its other columns go unused.
  void handlerFailuresReachTheRightBox_data() {
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("icon");
    QTest::newRow("I/O error") << 0 << "Tresoria"
                               << "File access denied." << int(QMessageBox::Critical);
    QTest::newRow("other I/O error") << 1 << "Tresoria"
                                     << "I/O error 39." << int(QMessageBox::Critical);
    QTest::newRow("refusal") << 2 << "Tresoria"
                             << "File is not in the Vault!" << int(QMessageBox::Critical);
    QTest::newRow("cancelled") << 3 << "Cancelled"
                               << "Nothing was changed." << int(QMessageBox::NoIcon);
    QTest::newRow("no failure") << 4 << ""
                                << "" << 0;
  }
  void handlerFailuresReachTheRightBox() {
    QFETCH(int, failure);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(int, icon);
    const auto step = [&] {
      switch (failure) {
        case 0:
          throw IoError(ErrorKind::kAccessDenied, IoError::kAccessDenied, "x");
        case 1:
          throw IoError::Other(ErrorKind::kOther, 39, "x");
        case 2:
          throw Refusal("File is not in the Vault!");
        case 3:
          throw Cancelled();
        default:
          break;
      }
    };
    // Only the "no failure" row has an empty title.
    const bool fails = !title.isEmpty();
    bool rest = false;
    Seen seen;
    // Where nothing fails, any box at all is recorded rather than shown.
    if (fails) {
      WatchNextBox(seen);
    } else {
      // A recorder replaces the real box, so any box at all would set found without stopping the
      // test.
      SetBoxRecorder([&](const BoxRecord&) { seen.found = true; });
    }
    const bool ranToItsEnd = RunHandler([&] {
      step();
      rest = true;  // the step after the failing one
    });
    // rest stays false when step throws, which shows that the handler body stops at the failing
    // step.
    QCOMPARE(rest, !fails);
    QCOMPARE(ranToItsEnd, !fails);
    QCOMPARE(seen.found, fails);
    if (!fails) return;
    QCOMPARE(seen.title, title);
    QCOMPARE(seen.text, text);
    QCOMPARE(int(seen.icon), icon);
  }
};

QTEST_MAIN(ShellTest)
#include "shell_test.moc"
