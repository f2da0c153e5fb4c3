// The progress box of long locking and unlocking, through the inside screen.
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <algorithm>
#include <filesystem>
#include <utility>

#include "screen_fixture.h"
#include "screens/qt/progress_box.h"
#include "store/files/attributes.h"
#include "store/index/vault_index.h"
#include "store/vault/access_code.h"
#include "store/vault/locking.h"
#include "support/file_state.h"

using namespace tresoria;
using namespace tresoria::testing;

namespace {

enum class Work { Add, Remove };

// Watches for progress boxes while a handler runs. A zero timer fires each
// time the work lets events through, so it sees the box as the user would,
// and can press its keys.
class BoxWatch : public QObject {
 public:
  int shown = 0;
  int highest = -1;
  int maximum = -1;
  bool pressed = false;
  std::function<bool(int value, int maximum)> pressCancelWhen;
  std::function<void(ProgressBox*)> onFirstTick;

  BoxWatch() {
    qApp->installEventFilter(this);
    connect(&timer_, &QTimer::timeout, this, &BoxWatch::Tick);
    timer_.start(0);
  }
  ~BoxWatch() override { qApp->removeEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && qobject_cast<ProgressBox*>(watched)) ++shown;
    return false;
  }

 private:
  void Tick() {
    auto* box = qobject_cast<ProgressBox*>(QApplication::activeModalWidget());
    if (box == nullptr || pressed) return;
    if (onFirstTick) std::exchange(onFirstTick, nullptr)(box);
    auto* bar = Find<QProgressBar>(box, "progressBar");
    highest = std::max(highest, bar->value());
    maximum = bar->maximum();
    if (pressCancelWhen && pressCancelWhen(bar->value(), bar->maximum())) {
      pressed = true;
      QTest::mouseClick(Find<QPushButton>(box, "progressCancel"), Qt::LeftButton);
    }
  }

  QTimer timer_;
};

}  // namespace

class ProgressTest : public QObject {
  Q_OBJECT
  ScreenFixture f;
  // One file of the threshold's size for the whole run: cancelled work leaves
  // it as it was, and completed work is undone again.
  std::unique_ptr<TempDir> folder;
  std::string big;
  std::string plain;

  QLineEdit* Edit(const char* name) { return Find<QLineEdit>(Form3, name); }

  void StartInside(Work work) {
    f.Start([&](StoreContext& ctx) {
      ctx.durable = false;
      EnsureIndex(ctx);
      RecordIllegalAttempt(ctx);
      if (work == Work::Remove) AddToVault(ctx, big);
    });
    Form3->show();
  }

  // Enters the name and presses the work's key on the inside screen.
  void Press(Work work, const std::string& name) {
    const char* edit = work == Work::Add ? "addthisfilename" : "removethisfilename";
    Edit(edit)->setText(QString::fromStdString(name));
    Click(Form3, work == Work::Add ? "Button3" : "Button4");
  }

  Tree Snapshot() {
    Tree all = SnapshotTree(folder->path());
    for (auto& [path, entry] : SnapshotTree(f.Path(""))) all["store" + path] = entry;
    return all;
  }

 private slots:
  void initTestCase() {
    folder = std::make_unique<TempDir>();
    big = *folder / "big.bin";
    plain = Pattern(kLongWorkBytes);
    WriteAll(big, plain);
  }

  void cleanup() {
    if (IsMarked(f.ctx.env, big)) RemoveFromVault(f.ctx, big);
    f.Stop();
  }

  void cancelLeavesEverythingAsItWas_data() {
    QTest::addColumn<Work>("work");
    QTest::addColumn<int>("at");  // -1: the bar's maximum
    for (auto [name, work] : {std::pair{"add", Work::Add}, std::pair{"remove", Work::Remove}}) {
      QTest::addRow("%s, before the first block", name) << work << 0;
      QTest::addRow("%s, after the first block", name) << work << 1;
      QTest::addRow("%s, after the last block", name) << work << -1;
    }
  }
  void cancelLeavesEverythingAsItWas() {
    QFETCH(Work, work);
    QFETCH(int, at);
    StartInside(work);
    const Tree before = Snapshot();
    const std::string log = ReadAll(f.ctx.paths.illegalLog);

    BoxWatch watch;
    QString shownName;
    Qt::WindowModality modality = Qt::NonModal;
    watch.onFirstTick = [&](ProgressBox* box) {
      shownName = Find<QLabel>(box, "progressName")->text();
      modality = box->windowModality();
      // The screen behind is blocked: a click on it does nothing meanwhile.
      auto* clear = Find<QPushButton>(Form3, "Button5");
      QTest::mouseClick(Form3->windowHandle(), Qt::LeftButton, {},
                        clear->mapTo(Form3, clear->rect().center()));
    };
    watch.pressCancelWhen = [at](int value, int maximum) {
      return at == -1 ? value == maximum : value >= at;
    };
    Press(work, big);

    QVERIFY(watch.pressed);
    QCOMPARE(watch.shown, 1);
    QCOMPARE(shownName, QString::fromStdString(big));
    QCOMPARE(modality, Qt::ApplicationModal);
    QCOMPARE(f.boxes.size(), size_t{1});
    QCOMPARE(f.boxes[0].kind, BoxKind::Notice);
    QCOMPARE(f.boxes[0].text, QString("Nothing was changed."));
    QCOMPARE(f.boxes[0].caption, QString("Cancelled"));
    QVERIFY(Snapshot() == before);
    QCOMPARE(ReadAll(f.ctx.paths.illegalLog), log);
    QVERIFY(Form3->findChildren<ProgressBox*>().isEmpty());
    // The field keeps the name, as after any handler that did not finish.
    const char* edit = work == Work::Add ? "addthisfilename" : "removethisfilename";
    QCOMPARE(Edit(edit)->text(), QString::fromStdString(big));
  }

  // Esc and a close request leave the work running to its end, the bar
  // reaching its maximum; unlocking afterwards gives the bytes back.
  void completedWorkReachesTheEnd() {
    StartInside(Work::Add);
    for (Work work : {Work::Add, Work::Remove}) {
      f.boxes.clear();
      BoxWatch watch;
      watch.onFirstTick = [](ProgressBox* box) {
        QTest::keyClick(box, Qt::Key_Escape);
        box->close();
      };
      Press(work, big);
      QCOMPARE(watch.shown, 1);
      QCOMPARE(watch.maximum, ProgressBox::kSteps);
      QCOMPARE(watch.highest, watch.maximum);
      QCOMPARE(f.boxes.size(), size_t{1});
      QCOMPARE(f.boxes[0].caption, work == Work::Add ? QString("Added File") : QString("Removed"));
      QCOMPARE(IsMarked(f.ctx.env, big), work == Work::Add);
    }
    QVERIFY(ReadAll(big) == plain);
  }

  void noBoxBelowTheThreshold() {
    StartInside(Work::Add);
    // Sparse: only the size matters here, and the locking writes it whole.
    const std::string small = *folder / "small.bin";
    WriteAll(small, "");
    QVERIFY(::truncate(small.c_str(), kLongWorkBytes - 1) == 0);
    BoxWatch watch;
    Press(Work::Add, small);
    QCOMPARE(f.boxes.size(), size_t{1});
    QCOMPARE(f.boxes[0].caption, QString("Added File"));
    QCOMPARE(watch.shown, 0);
    RemoveFromVault(f.ctx, small);
    std::filesystem::remove(small);
  }
};

QTEST_MAIN(ProgressTest)
#include "progress_test.moc"
