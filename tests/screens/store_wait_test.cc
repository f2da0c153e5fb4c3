// The note a window shows while another Tresoria holds the store.
#include "screens/qt/store_wait.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <memory>

#include "screen_fixture.h"
#include "store/files/attributes.h"
#include "store/index/vault_index.h"
#include "store/vault/access_code.h"
#include "support/file_state.h"
#include "support/store_probe.h"

using namespace tresoria;
using namespace tresoria::testing;

namespace {

// Work chooses whether the waiting handler adds a file or makes a wrong code entry. End chooses
// whether the wait ends by Cancel or by the other holder letting go.
enum class Work { Add, WrongCode };
enum class End { OtherFinishes, Cancel };

// The note, shown or not, while a handler waits.
StoreWaitNote* FindNote() {
  // Finds the note whether it is shown or hidden, so a null result after the run means no note
  // window is left at all.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* note = qobject_cast<StoreWaitNote*>(w)) return note;
  }
  return nullptr;
}

}  // namespace

class StoreWaitTest : public QObject {
  Q_OBJECT
  ScreenFixture f;
  std::string file;

  // waitForStore is set so that a busy store makes handlers wait behind the note. The code
  // 12345678 makes the 87654321 typed by Press a wrong entry.
  void StartScreens() {
    f.Start([&](StoreContext& ctx) {
      ctx.waitForStore = StoreWaitHook();
      EnsureIndex(ctx);
      SetCode(ctx, Secret("12345678"), Secret("12345678"));
    });
    file = f.Path("letter.txt");
    WriteAll(file, "dear vault");
  }

  void Press(Work work) {
    if (work == Work::Add) {
      Form3->show();
      Find<QLineEdit>(Form3, "addthisfilename")->setText(QString::fromStdString(file));
      Click(Form3, "Button3");
    } else {
      PressKeys("87654321");
      PressOk();
    }
  }

  Tree Snapshot() { return SnapshotTree(f.Path("")); }

 private slots:
  void cleanup() { f.Stop(); }

  void waitsWithANoteUntilTheStoreIsFree_data() {
    QTest::addColumn<Work>("work");
    QTest::addColumn<End>("end");
    QTest::addRow("add, the other finishes") << Work::Add << End::OtherFinishes;
    QTest::addRow("add, cancelled") << Work::Add << End::Cancel;
    QTest::addRow("wrong code, the other finishes") << Work::WrongCode << End::OtherFinishes;
    QTest::addRow("wrong code, cancelled") << Work::WrongCode << End::Cancel;
  }
  void waitsWithANoteUntilTheStoreIsFree() {
    QFETCH(Work, work);
    QFETCH(End, end);
    StartScreens();
    // Another Tresoria holds the store.
    std::unique_ptr<StoreLock> other = f.ctx.env->LockStore(f.ctx.paths.dir, /*wait=*/false);
    QVERIFY(other != nullptr);
    const Tree before = Snapshot();

    int ticks = 0;
    QString text;
    bool unchangedMeanwhile = true;
    bool stillUpAfterEscAndClose = false;
    QTimer watch;
    // A zero-interval timer fires on each pass of any event loop, including the loop that spins
    // while Press waits behind the note.
    connect(&watch, &QTimer::timeout, [&] {
      auto* note = FindNote();
      // Once other is reset, ticks stop counting, so release happens only once.
      if (note == nullptr || !other) return;
      ++ticks;
      // First tick: the note's text is read, then Escape and close are tried on it.
      if (ticks == 1) {
        text = Find<QLabel>(note, "storeWaitText")->text();
        // Only Cancel ends the wait.
        QTest::keyClick(note, Qt::Key_Escape);
        note->close();
        return;
      }
      if (ticks == 2) {
        // Second tick: the note must still be up and modal after Escape and close.
        stillUpAfterEscAndClose = note->isVisible() && QApplication::activeModalWidget() == note;
      }
      // From the second tick on, each tick checks that the files and the box list are untouched
      // while the handler waits.
      unchangedMeanwhile = unchangedMeanwhile && Snapshot() == before && f.boxes.empty();
      // The wait ends on the fifth tick.
      if (ticks < 5) return;
      if (end == End::Cancel) {
        QTest::mouseClick(Find<QPushButton>(note, "storeWaitCancel"), Qt::LeftButton);
      } else {
        other.reset();
      }
    });
    watch.start(0);
    Press(work);
    watch.stop();

    QVERIFY2(ticks >= 5, "no wait note came up");
    QCOMPARE(text,
             QString("Another Tresoria window is using the Vault.\nWaiting for it to finish..."));
    QVERIFY(stillUpAfterEscAndClose);
    QVERIFY(unchangedMeanwhile);
    QVERIFY(FindNote() == nullptr);
    // Exactly one box in every row: the wait itself adds none.
    QCOMPARE(f.boxes.size(), size_t{1});
    if (end == End::Cancel) {
      QCOMPARE(f.boxes[0].caption, QString("Cancelled"));
      QCOMPARE(f.boxes[0].text, QString("Nothing was changed."));
      QVERIFY(Snapshot() == before);
      return;
    }
    if (work == Work::Add) {
      QCOMPARE(f.boxes[0].caption, QString("Added File"));
      QVERIFY(IsMarked(f.ctx.env, file));
      QCOMPARE(tresoria::testing::IndexLines(f.ctx), std::vector<std::string>{file});
    } else {
      // A wrong code entry is logged, and the access screen stays up.
      QVERIFY(!ReadAll(f.ctx.paths.illegalLog).empty());
      QVERIFY(Form1->isVisible());
    }
  }

  // A free store takes no note at all.
  void aFreeStoreShowsNoNote() {
    StartScreens();
    bool noted = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] { noted = noted || FindNote() != nullptr; });
    watch.start(0);
    Press(Work::Add);
    watch.stop();
    QVERIFY(!noted);
    QCOMPARE(f.boxes.size(), size_t{1});
    QCOMPARE(f.boxes[0].caption, QString("Added File"));
  }
};

QTEST_MAIN(StoreWaitTest)
#include "store_wait_test.moc"
