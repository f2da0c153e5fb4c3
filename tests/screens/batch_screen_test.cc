// Many files at once on the inside screen: dropped, chosen, taken out,
// through the real widgets and boxes.
#include <QAbstractItemModel>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QScrollBar>
#include <QUrl>
#include <filesystem>

#include "screen_fixture.h"
#include "screens/qt/batch_box.h"
#include "screens/qt/batch_progress.h"
#include "screens/qt/summary_box.h"
#include "store/files/scramble.h"
#include "store/index/vault_index.h"
#include "store/vault/gather.h"
#include "store/vault/locking.h"
#include "support/file_state.h"

using namespace tresoria;
using namespace tresoria::testing;

namespace {

QWidget* Shown(const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == name && w->isVisible()) return w;
  }
  return nullptr;
}

// Presses `key` of the batch box once it is up, and keeps what it said.
void AnswerBatchBox(const char* key, QString* text = nullptr) {
  When([] { return Shown("batchBox") != nullptr; },
       [key, text] {
         QWidget* box = Shown("batchBox");
         if (text) *text = Find<QLabel>(box, "batchText")->accessibleDescription();
         Click(box, key);
       });
}

// Every node of a box without a name, as its object name; a list's own
// scrolling parts excepted, as the list carries the name.
void Unnamed(QAccessibleInterface* iface, QStringList& out) {
  if (iface->object() && iface->object()->objectName().startsWith("qt_scrollarea_")) return;
  if (iface->text(QAccessible::Name).trimmed().isEmpty()) {
    out << (iface->object() ? iface->object()->objectName() : QString("?"));
  }
  for (int i = 0; i < iface->childCount(); ++i) {
    if (QAccessibleInterface* child = iface->child(i)) Unnamed(child, out);
  }
}
QStringList Unnamed(QWidget* box) {
  QStringList out;
  Unnamed(QAccessible::queryAccessibleInterface(box), out);
  return out;
}

QMenu* OpenMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

}  // namespace

class BatchScreenTest : public QObject {
  Q_OBJECT
  ScreenFixture f;

  QListView* List() { return Find<QListView>(Form3, "FileList"); }
  int Rows() { return List()->model()->rowCount(); }

  // `count` files of distinct bytes spread over `folders` folders below
  // "given"; each name with its plain bytes.
  std::vector<std::pair<std::string, std::string>> MakeFiles(int count, int folders) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < count; ++i) {
      const std::string folder = f.Path("given/f" + std::to_string(i % folders));
      std::filesystem::create_directories(folder);
      const std::string name = folder + "/file" + std::to_string(i) + ".txt";
      const std::string bytes = "plain " + std::to_string(i) + std::string(i % 7 * 100, 'x');
      WriteAll(name, bytes);
      files.emplace_back(name, bytes);
    }
    return files;
  }

  // Drops `urls` on `where` as a file manager would, and waits for the
  // batch's one summary.
  void Drop(QWidget* where, const QList<QUrl>& urls) {
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    const QPointF at(where->width() / 2, where->height() / 2);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(where, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(where, &drop);
    QVERIFY(drop.isAccepted());
    delete mime;
    QTRY_COMPARE_WITH_TIMEOUT(f.boxes.size(), size_t{1}, 60000);
  }

  // Every file wholly plain or wholly locked (shifted, marked, hidden,
  // read-only), the index and the list naming exactly the locked ones in
  // order; returns how many are locked.
  size_t CheckEachWhole(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<std::string> locked;
    for (const auto& [name, plain] : files) {
      const std::string now = ReadAll(name);
      if (now == plain) {
        if (TraitsOf(name) == Plain()) continue;
        qWarning("plain but marked: %s", name.c_str());
        return SIZE_MAX;
      }
      if (now != Shifted(plain, ScrambleConstant) || TraitsOf(name) != Locked()) {
        qWarning("neither plain nor locked: %s", name.c_str());
        return SIZE_MAX;
      }
      locked.push_back(name);
    }
    std::vector<std::string> index;
    LoadIndex(f.ctx, [&](const std::string& line) { index.push_back(line); });
    std::sort(index.begin(), index.end());
    std::sort(locked.begin(), locked.end());
    if (index != locked || Rows() != int(locked.size())) return SIZE_MAX;
    return locked.size();
  }

  // The files as dropped: each by name, or their three folders.
  QList<QUrl> Urls(const std::vector<std::pair<std::string, std::string>>& files, bool folders) {
    QList<QUrl> urls;
    if (folders) {
      for (int i = 0; i < 3; ++i)
        urls << QUrl::fromLocalFile(QString::fromStdString(f.Path("given/f" + std::to_string(i))));
    } else {
      for (const auto& file : files)
        urls << QUrl::fromLocalFile(QString::fromStdString(file.first));
    }
    return urls;
  }

  bool FoldersAreGathered() {
    const Gathered gathered = GatherNames(f.ctx, {f.Path("given/f0")});
    return !gathered.toAdd.empty() && gathered.toAdd.front().name != f.Path("given/f0");
  }

 private slots:
  void init() {
    f.Start();
    Form3->show();
  }
  void cleanup() {
    qDeleteAll(qApp->findChildren<QTimer*>("when"));
    BatchWork::SetTimesForTests(-1, -1);
    f.Stop();
  }

  // Two hundred files in three folders, dropped by name or as their
  // folders, on the list, a panel or an edit box (which would otherwise take
  // them as text): one box, one batch, one summary; then Ctrl+A and the menu
  // item (or the Delete key) take every one out exactly.
  void dropTwoHundredThenTakeThemAllOut_data() {
    QTest::addColumn<bool>("folders");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<bool>("byMenu");
    QTest::newRow("files on the list, out by the menu") << false << QByteArray("FileList") << true;
    QTest::newRow("files on an edit box, out by Delete")
        << false << QByteArray("addthisfilename") << false;
    QTest::newRow("folders on a panel, out by the menu") << true << QByteArray("Panel1") << true;
  }
  void dropTwoHundredThenTakeThemAllOut() {
    QFETCH(bool, folders);
    QFETCH(QByteArray, target);
    QFETCH(bool, byMenu);
    const auto files = MakeFiles(200, 3);
    if (folders && !FoldersAreGathered()) QSKIP("gathering does not go into folders yet");
    QString asked;
    AnswerBatchBox("batchAdd", &asked);
    QWidget* where = Find<QWidget>(Form3, target.constData());
    if (auto* list = qobject_cast<QListView*>(where)) where = list->viewport();
    Drop(where, Urls(files, folders));
    QVERIFY(asked.startsWith("200 files to add, "));
    QCOMPARE(f.boxes[0].caption, QString("Added Files"));
    QCOMPARE(f.boxes[0].text, QString("200 files added to the Vault."));
    QCOMPARE(CheckEachWhole(files), size_t{200});
    QCOMPARE(Find<QLineEdit>(Form3, "addthisfilename")->text(), QString());

    f.boxes.clear();
    List()->setFocus();
    QTest::keyClick(List(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(List()->selectionModel()->selectedIndexes().size(), 200);
    AnswerBatchBox("batchRemove", &asked);
    if (byMenu) {
      When([] { return OpenMenu() != nullptr; },
           [] {
             QMenu* menu = OpenMenu();
             QAction* last = menu->actions().last();
             if (!last->isEnabled() || last->text() != "Remove the Selected Files From the Vault")
               qFatal("no enabled item to take the selected out");
             menu->setActiveAction(last);
             QTest::keyClick(menu, Qt::Key_Return);
           });
      QApplication::setActiveWindow(Form3);
      QTest::keyClick(Form3->windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
    } else {
      QTest::keyClick(List(), Qt::Key_Delete);
    }
    QTRY_COMPARE_WITH_TIMEOUT(f.boxes.size(), size_t{1}, 60000);
    QVERIFY(asked.startsWith("200 files to take out of the Vault, "));
    QCOMPARE(f.boxes[0].caption, QString("Removed Files"));
    QCOMPARE(f.boxes[0].text, QString("200 files removed from the Vault."));
    QCOMPARE(CheckEachWhole(files), size_t{0});
  }

  // Cancel pressed in the batch's box part-way leaves each file wholly plain
  // or wholly locked, the index and the list matching, and says how many.
  void cancelInTheMiddle() {
    const auto files = MakeFiles(200, 3);
    BatchWork::SetTimesForTests(0, 0);
    AnswerBatchBox("batchAdd");
    const QRegularExpression line("^Adding (\\d+) of 200: ");
    const auto at = [&line](QWidget* box) {
      const QRegularExpressionMatch match =
          line.match(Find<QLabel>(box, "batchProgressLine")->accessibleName());
      return match.hasMatch() ? match.captured(1).toInt() : 0;
    };
    int atCancel = 0;
    QStringList unnamed;
    When(
        [&] {
          QWidget* box = Shown("batchProgress");
          return box && at(box) >= 3;
        },
        [&] {
          QWidget* box = Shown("batchProgress");
          atCancel = at(box);
          unnamed = Unnamed(box);
          Click(box, "batchProgressCancel");
        });
    Drop(Find<QListView>(Form3, "FileList")->viewport(), Urls(files, false));
    QVERIFY(atCancel >= 3);
    QCOMPARE(unnamed, QStringList());
    const size_t locked = CheckEachWhole(files);
    QVERIFY2(locked >= 2 && locked < 200, qPrintable(QString::number(locked)));
    QCOMPARE(f.boxes[0].text, QString("%1 files added to the Vault before the Cancel; %2 were "
                                      "left as they were.")
                                  .arg(locked)
                                  .arg(200 - locked));
    QVERIFY(!Shown("batchProgress"));
  }

  // What is not a local file is named in the summary, not guessed at; a
  // local name that is not UTF-8 comes through byte for byte.
  void whatIsDroppedIsTakenAsItIs() {
    const std::string odd = f.Path("caf\xe9.txt");
    WriteAll(odd, "odd bytes");
    AnswerBatchBox("batchAdd");
    Drop(Form3, {QUrl("https://example.org/a.txt"),
                 QUrl::fromEncoded(QByteArray("file://") +
                                   QByteArray::fromStdString(odd).toPercentEncoding("/"))});
    QVERIFY2(f.boxes[0].text.startsWith("1 file added to the Vault; 1 could not be:\n"
                                        "https://example.org/a.txt: "),
             qPrintable(f.boxes[0].text));
    QCOMPARE(CheckEachWhole({{odd, "odd bytes"}}), size_t{1});
  }

  // Several chosen in Browse go to the batch; the field keeps what it held.
  void browseWithSeveral() {
    const auto files = MakeFiles(3, 1);
    QStringList names;
    for (const auto& file : files) names << QString::fromStdString(file.first);
    QTest::keyClicks(Find<QLineEdit>(Form3, "addthisfilename"), "typed");
    const QString before = QDir::currentPath();
    OpenFileDialog::setNextFileNames(names);
    AnswerBatchBox("batchAdd");
    Click(Form3, "Button2");
    QDir::setCurrent(before);
    QCOMPARE(f.boxes.size(), size_t{1});
    QCOMPARE(f.boxes[0].text, QString("3 files added to the Vault."));
    QCOMPARE(Find<QLineEdit>(Form3, "addthisfilename")->text(), QString("typed"));
    QCOMPARE(CheckEachWhole(files), size_t{3});
  }

  // The real dialog: several names chosen at once come back, each whole.
  void theRealDialogTakesSeveral() {
    const auto files = MakeFiles(3, 1);
    const QString before = QDir::currentPath();
    QString asked;
    AnswerBatchBox("batchCancel", &asked);
    When([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
         [&] {
           auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
           dialog->setDirectory(QString::fromStdString(f.Path("given/f0")));
           auto* name = Find<QLineEdit>(dialog, "fileNameEdit");
           name->setText("\"file0.txt\" \"file1.txt\" \"file2.txt\"");
           QTest::keyClick(name, Qt::Key_Return);
         });
    Click(Form3, "Button2");
    QTRY_VERIFY(!asked.isEmpty());
    QDir::setCurrent(before);
    QCOMPARE(asked,
             QString::fromStdString("3 files to add, " +
                                    std::to_string(files[0].second.size() + files[1].second.size() +
                                                   files[2].second.size()) +
                                    " bytes in all:\n" + files[0].first + "\n" + files[1].first +
                                    "\n" + files[2].first));
    QCOMPARE(CheckEachWhole(files), size_t{0});
  }

  // Shift with the arrows widens the selection; Enter puts the current line
  // into the remove field, as a double click does.
  void keysOnTheList() {
    const auto files = MakeFiles(3, 1);
    for (const auto& file : files) QCOMPARE(AddToVault(f.ctx, file.first), AddResult::Added);
    Form3->RefreshFileList();
    List()->setFocus();
    List()->setCurrentIndex(List()->model()->index(0, 0));
    QTest::keyClick(List(), Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(List()->selectionModel()->selectedIndexes().size(), 2);
    QTest::keyClick(List(), Qt::Key_Return);
    QCOMPARE(Find<QLineEdit>(Form3, "removethisfilename")->text(),
             QString::fromStdString(files[1].first));
    QCOMPARE(f.boxes.size(), size_t{0});
  }

  // What another window did shows once this one is in front again.
  void activationShowsAnotherWindowsChange() {
    const auto files = MakeFiles(1, 1);
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QCOMPARE(AddToVault(f.ctx, files[0].first), AddResult::Added);
    QCOMPARE(Rows(), 0);
    Form3->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form3));
    QTRY_COMPARE(Rows(), 1);
  }

  // The boxes themselves, shown for real: every part named; the batch box's
  // keys in order; the summary's long list scrolls, and OK closes it.
  void theBoxesAsShown() {
    BatchBox box{kAddBoxCaption,
                 "2 files to add, 8 bytes in all:\r\n/a\r\n/b",
                 {BatchChoice::kAdd, BatchChoice::kTakeOut, BatchChoice::kCancel}};
    QStringList keys, unnamed;
    When([] { return Shown("batchBox") != nullptr; },
         [&] {
           QWidget* shown = Shown("batchBox");
           unnamed = Unnamed(shown);
           for (QPushButton* key : shown->findChildren<QPushButton*>()) keys << key->text();
           QTest::keyClick(shown, Qt::Key_Escape);
         });
    QCOMPARE(AskBatch(box, Form3), BatchChoice::kCancel);
    QCOMPARE(keys, (QStringList{"Add", "Take Out", "Cancel"}));
    QCOMPARE(unnamed, QStringList());

    SetBoxRecorder({});
    QStringList lines;
    for (int i = 0; i < 300; ++i) lines << QString("/folder/file%1: File access denied.").arg(i);
    int count = 0;
    bool scrolls = false;
    When([] { return Shown("summary") != nullptr; },
         [&] {
           QWidget* shown = Shown("summary");
           unnamed = Unnamed(shown);
           auto* list = Find<QListWidget>(shown, "summaryList");
           count = list->count();
           scrolls = list->verticalScrollBar()->maximum() > 0;
           Click(shown, "summaryOk");
         });
    ShowSummary("Added Files", "0 files added to the Vault; 300 could not be:", lines);
    QCOMPARE(count, 300);
    QVERIFY(scrolls);
    QCOMPARE(unnamed, QStringList());
    QVERIFY(!Shown("summary"));
  }
};

QTEST_MAIN(BatchScreenTest)
#include "batch_screen_test.moc"
