// The sealing screens through the real widgets: the context menus of the
// access and inside screens (right click, the Menu key, Shift+F10), the
// Sealing screen, the recovery key shown once, and the recovery key entry.
#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTreeWidget>
#include <filesystem>

#include "screen_fixture.h"
#include "screens/qt/tform5.h"
#include "screens/qt/tform6.h"
#include "screens/qt/tform7.h"
#include "screens/qt/tform8.h"
#include "store/index/vault_index.h"
#include "store/vault/access_code.h"
#include "store/vault/locking.h"
#include "store/vault/sealing.h"

using namespace tresoria;
using namespace tresoria::testing;

namespace {

constexpr char kCode[] = "12345678";
// The inside menu's last item while no line is selected.
constexpr char kNoSelection[] =
    "(disabled) Remove the Selected Files From the Vault (select files in the list first)";

bool Shown(QWidget* w) { return w->isVisible(); }

QMenu* OpenMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

// Opens `form`'s context menu the given way and reads it: each item's text,
// with "(disabled)" before a disabled one. Then picks item `choose` with the
// keyboard, as a user would, or closes the menu.
QStringList UseMenu(QWidget* form, const QString& way, int choose = -1) {
  QStringList items;
  When([] { return OpenMenu() != nullptr; },
       [&] {
         QMenu* menu = OpenMenu();
         if (menu->objectName() != "contextMenu") qFatal("not our menu");
         for (QAction* a : menu->actions())
           items << (a->isEnabled() ? "" : "(disabled) ") + a->text();
         if (choose >= 0) {
           menu->setActiveAction(menu->actions().at(choose));
           QTest::keyClick(menu, Qt::Key_Return);
         }
         if (menu->isVisible()) QTest::keyClick(menu, Qt::Key_Escape);
       });
  QApplication::setActiveWindow(form);
  if (way == "right click") {
    QTest::mouseClick(form->windowHandle(), Qt::RightButton, {}, QPoint(5, form->height() - 5));
  } else if (way == "Menu key") {
    QTest::keyClick(form->windowHandle(), Qt::Key_Menu);
  } else {
    QTest::keyClick(form->windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
  }
  QCoreApplication::processEvents();
  return items;
}

// The session a granted entry leaves: sealing turned on with the code, as
// the Sealing screen's "Seal" does; the recovery key.
std::string TurnOnSealing(StoreContext& ctx) {
  SealSession session;
  ctx.seal = &session;
  if (CheckEntry(ctx, Secret(kCode)) != EntryResult::Granted) qFatal("the code did not open");
  std::string key = std::string(TurnSealingOn(ctx, session)->View());
  ctx.seal = nullptr;
  return key;
}

void Type(QWidget* form, const char* edit, const std::string& text) {
  auto* box = Find<QWidget>(form, edit);
  if (auto* secret = qobject_cast<SecretBox*>(box)) {
    secret->Clear();
  } else {
    Find<QLineEdit>(form, edit)->clear();
  }
  QTest::keyClicks(box, QString::fromStdString(text));
}

struct Stat {
  mode_t mode;
  timespec mtime;
};
Stat StatOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) qFatal("no %s", path.c_str());
  return {st.st_mode, st.st_mtim};
}

// Each byte value's share of `bytes`, the largest.
double LargestShare(const std::string& bytes) {
  size_t counts[256] = {};
  for (unsigned char c : bytes) ++counts[c];
  return double(*std::max_element(counts, counts + 256)) / double(bytes.size());
}

}  // namespace

class SealingScreenTest : public QObject {
  Q_OBJECT
  ScreenFixture f;

  void Start(bool codeSet) {
    f.Start([codeSet](StoreContext& ctx) {
      ctx.sealKdf = KdfLimits::Minimum();
      if (codeSet) SetCode(ctx, Secret(kCode), Secret(kCode));
    });
    f.ctx.sealKdf = KdfLimits::Minimum();
  }

 private slots:
  void cleanup() {
    // A step that never came must not act on the next test's screens.
    qDeleteAll(qApp->findChildren<QTimer*>("when"));
    f.Stop();
  }

  void contextMenus_data() {
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("way");
    QTest::addColumn<QStringList>("items");
    const QStringList access{"Enter the Recovery Key..."};
    const QStringList inside{
        "(disabled) Seal Files with the Access Code... (set an access code first)",
        "Files in the Vault...", kNoSelection};
    for (const char* way : {"right click", "Menu key", "Shift+F10"}) {
      QTest::addRow("access, %s", way) << "access" << way << access;
      QTest::addRow("inside, %s", way) << "inside" << way << inside;
    }
  }
  // Without a code the inside screen's item is there, disabled, and says why.
  void contextMenus() {
    QFETCH(QString, screen);
    QFETCH(QString, way);
    QFETCH(QStringList, items);
    Start(false);
    QStringList shown;
    if (screen == "access") {
      shown = UseMenu(Form1, way);
    } else {
      QVERIFY(PressOk([&] { shown = UseMenu(Form3, way); }));
    }
    QCOMPARE(shown, items);
  }

  void sealingScreenSaysWhatItGuards() {
    Start(true);
    QCOMPARE(Form5->windowTitle(), QString("Sealing"));
    QString text;
    for (int i = 1; i <= 9; ++i) {
      auto* label = Find<QLabel>(Form5, qPrintable(QString("Label%1").arg(i)));
      QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::white));
      text += label->text() + " ";
    }
    for (const char* said : {"contents", "names, sizes or times", "graphics card",
                             "casual reader or a lost disk", "laboratory", "lost for good"}) {
      QVERIFY2(text.contains(said), said);
    }
    QCOMPARE(Find<QPushButton>(Form5, "Button1")->text(), QString("Seal"));
    QCOMPARE(Find<QPushButton>(Form5, "Button2")->text(), QString("Close"));
    QCOMPARE(Find<QPushButton>(Form5, "Button2")->accessibleName(), QString("Close"));
  }

  // The widest key there can be is seen whole in both its boxes: where it
  // is written down from and where it is typed back.
  void keyBoxesShowTheWholeKey() {
    Start(false);
    QString widest;
    for (int group = 0; group < 13; ++group) widest += group == 0 ? "WWWW" : "-WWWW";
    for (QWidget* form : {static_cast<QWidget*>(Form6), static_cast<QWidget*>(Form7)}) {
      auto* box = Find<SecretBox>(form, "RecoveryKey");
      const int margins = 8;  // the frame and the text margins on both sides
      const int needed = box->fontMetrics().horizontalAdvance(widest) + margins;
      QVERIFY2(needed <= box->width(), qPrintable(QString("%1 needs %2 pixels, has %3")
                                                      .arg(form->objectName())
                                                      .arg(needed)
                                                      .arg(box->width())));
    }
  }

  // From the inside screen's menu: "Seal" shows the key once, read-only and
  // not selected; the copy keys put it on the clipboard, which is emptied
  // again after the hold; the close box leaves it up; "I Have Written It
  // Down" closes it with its text wiped, and the Sealing screen with it.
  void sealShowsTheRecoveryKeyOnce() {
    Start(true);
    std::string keyShown;
    bool readOnly = false, stayed = false;
    QString copied, afterHold;
    SecretBox::SetClipboardHold(50);
    When([] { return Shown(Form5); }, [] { Click(Form5, "Button1"); });
    When([] { return Shown(Form6); },
         [&] {
           auto* box = Find<SecretBox>(Form6, "RecoveryKey");
           keyShown = std::string(box->Text().View());
           readOnly = box->readOnly() && Form6->focusWidget() == box;
           QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
           copied = QGuiApplication::clipboard()->text();
           QTest::qWait(200);
           afterHold = QGuiApplication::clipboard()->text();
           Form6->close();
           stayed = Form6->isVisible();
           Click(Form6, "Button1");
         });
    PressKeys(kCode);
    QVERIFY(PressOk([&] {
      QCOMPARE(UseMenu(Form3, "Shift+F10", 0),
               (QStringList{"Seal Files with the Access Code...", "Files in the Vault...",
                            kNoSelection}));
      QCOMPARE(UseMenu(Form3, "right click"),
               (QStringList{"Stop Sealing", "Seal the Files Already in the Vault",
                            "Files in the Vault...", kNoSelection}));
    }));
    SecretBox::SetClipboardHold(SecretBox::kClipboardHoldMs);
    QVERIFY(!keyShown.empty());
    QVERIFY(readOnly);
    QCOMPARE(copied.toStdString(), keyShown);
    QCOMPARE(afterHold, QString());
    QVERIFY(stayed);
    QVERIFY(!Form6->isVisible() && !Form5->isVisible());
    QVERIFY(Held(Form6, "RecoveryKey").empty());
    QCOMPARE(f.boxes.back().caption, QString("Sealing On"));
    SealSession other;
    QCOMPARE(EnterWithRecoveryKey(f.ctx, Secret(keyShown), other), EntryResult::Granted);
  }

  // "Files in the Vault..." from the menu: each listed name with its state
  // (the one deleted before the start found missing by the start-up check),
  // the sealing line, and "Close".
  void filesInTheVaultListsEachNameWithItsState() {
    std::string shifted, sealed, gone;
    f.Start([&](StoreContext& ctx) {
      ctx.sealKdf = KdfLimits::Minimum();
      SetCode(ctx, Secret(kCode), Secret(kCode));
      EnsureIndex(ctx);
      const auto add = [&](const char* name) {
        const std::string path = f.Path(name);
        WriteAll(path, std::string("the bytes of ") + name);
        if (AddToVault(ctx, path) != AddResult::Added) qFatal("%s not added", name);
        return path;
      };
      shifted = add("shifted.txt");
      gone = add("gone.txt");
      SealSession session;
      ctx.seal = &session;
      if (CheckEntry(ctx, Secret(kCode)) != EntryResult::Granted) qFatal("the code did not open");
      TurnSealingOn(ctx, session);
      sealed = add("sealed.txt");
      ctx.seal = nullptr;
      std::filesystem::permissions(gone, std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add);
      std::filesystem::remove(gone);
    });
    f.ctx.sealKdf = KdfLimits::Minimum();
    QList<QStringList> rows;
    QString caption, sealingLine, listName, closeName;
    bool closed = false;
    When([] { return Shown(Form8); },
         [&] {
           caption = Form8->windowTitle();
           auto* list = Find<QTreeWidget>(Form8, "FileStates");
           listName = list->accessibleName();
           for (int i = 0; i < list->topLevelItemCount(); ++i) {
             rows << QStringList{list->topLevelItem(i)->text(0), list->topLevelItem(i)->text(1)};
           }
           sealingLine = Find<QLabel>(Form8, "SealingLine")->text();
           closeName = Find<QPushButton>(Form8, "Button1")->accessibleName();
           Click(Form8, "Button1");
           closed = !Form8->isVisible();
         });
    PressKeys(kCode);
    QVERIFY(PressOk([&] {
      QCOMPARE(UseMenu(Form3, "Shift+F10", 2),
               (QStringList{"Stop Sealing", "Seal the Files Already in the Vault",
                            "Files in the Vault...", kNoSelection}));
    }));
    QCOMPARE(caption, QString("Files in the Vault"));
    const QList<QStringList> want{{FromStore(shifted), "shifted"},
                                  {FromStore(gone), "missing"},
                                  {FromStore(sealed), "sealed"}};
    QCOMPARE(rows, want);
    QCOMPARE(sealingLine, QString("Sealing is on."));
    QVERIFY(!listName.isEmpty());
    QCOMPARE(closeName, QString("Close"));
    QVERIFY(closed);
  }

  // A wrong key is a wrong entry, and the box stays up with what was
  // typed; put right there, the key opens the vault, and the inside screen
  // asks for a new code at once, the focus in its first box.
  void recoveryKeyEntry() {
    Start(true);
    const std::string key = TurnOnSealing(f.ctx);
    const std::string wrong = key.substr(0, key.size() - 1);
    bool stayed = false, focused = false;
    std::string kept;
    When([] { return Shown(Form7); },
         [&] {
           QTest::keyClicks(Find<QWidget>(Form7, "RecoveryKey"), QString::fromStdString(wrong));
           Click(Form7, "Button1");
           stayed = Form7->isVisible();
           kept = std::string(Held(Form7, "RecoveryKey").View());
           // The last symbol typed, as a user puts it right.
           QTest::keyClicks(Find<QWidget>(Form7, "RecoveryKey"), QString(QChar(key.back())));
           Click(Form7, "Button1");
         });
    When(
        [this] {
          return Shown(Form3) && !f.boxes.empty() &&
                 f.boxes.back().caption == QString(kNewCodeCaption);
        },
        [&] {
          focused = Form3->focusWidget() == Find<QWidget>(Form3, "New");
          Click(Form3, "Button6");
        });
    UseMenu(Form1, "Shift+F10", 0);
    QVERIFY(stayed);
    QCOMPARE(kept, wrong);
    QVERIFY(focused);
    QVERIFY(!Form7->isVisible());
    QVERIFY(Held(Form7, "RecoveryKey").empty());
    QCOMPARE(f.boxes.size(), size_t(2));
    QCOMPARE(f.boxes[0].caption, QString("ERROR"));
    QCOMPARE(f.boxes[0].text, QString("ACCESS CODE INCORRECT!"));
    QCOMPARE(f.boxes[1].text, QString(kNewCodeText));
    QVERIFY(!testing::ReadAll(f.ctx.paths.illegalLog).empty());
  }

  // Through the screens: sealing on, a file of zeros sealed looking random
  // and unlike its shift; after a code change it comes out exact, bytes,
  // mode and time; sealed again and one byte flipped, it is refused and
  // left as it was; the code forgotten, the recovery key opens the vault
  // and a new code set there opens it afterwards.
  void sealedFileThroughTheScreens() {
    Start(true);
    const std::string file = f.Path("zeros.bin");
    const std::string zeros(1 << 16, '\0');
    testing::WriteAll(file, zeros);
    const Stat before = StatOf(file);
    std::string key;
    When([] { return Shown(Form5); }, [] { Click(Form5, "Button1"); });
    When([] { return Shown(Form6); },
         [&] {
           // A copy of its own: the box's text is wiped where it stands.
           key = std::string(Held(Form6, "RecoveryKey").View());
           Click(Form6, "Button1");
         });
    PressKeys(kCode);
    QVERIFY(PressOk([&] {
      UseMenu(Form3, "Shift+F10", 0);
      Type(Form3, "addthisfilename", file);
      Click(Form3, "Button3");
      Type(Form3, "New", "24682468");
      Type(Form3, "NewVerified", "24682468");
      Click(Form3, "Button1");
    }));
    QVERIFY(!key.empty());
    const std::string sealed = testing::ReadAll(file);
    QCOMPARE(sealed.size(), zeros.size());
    QVERIFY2(LargestShare(sealed) <= 0.01, "a byte value on more than 1% of the sealed file");
    QVERIFY(sealed != std::string(zeros.size(), char(0x5A)));

    PressKeys("24682468");
    QVERIFY(PressOk([&] {
      Type(Form3, "removethisfilename", file);
      Click(Form3, "Button4");
    }));
    QCOMPARE(f.boxes.back().caption, QString("Removed"));
    QVERIFY(testing::ReadAll(file) == zeros);
    const Stat after = StatOf(file);
    QCOMPARE(after.mode, before.mode);
    QCOMPARE(after.mtime.tv_sec, before.mtime.tv_sec);
    QCOMPARE(after.mtime.tv_nsec, before.mtime.tv_nsec);

    // Sealed again, then one byte changed behind the program's back.
    PressKeys("24682468");
    QVERIFY(PressOk([&] {
      Type(Form3, "addthisfilename", file);
      Click(Form3, "Button3");
    }));
    std::string tampered = testing::ReadAll(file);
    tampered[tampered.size() / 2] ^= 1;
    const mode_t locked = StatOf(file).mode & 07777;
    ::chmod(file.c_str(), 0600);
    testing::WriteAll(file, tampered);
    ::chmod(file.c_str(), locked);
    PressKeys("24682468");
    QVERIFY(PressOk([&] {
      Type(Form3, "removethisfilename", file);
      Click(Form3, "Button4");
    }));
    QCOMPARE(f.boxes.back().kind, BoxKind::Error);
    QVERIFY(testing::ReadAll(file) == tampered);
    std::vector<std::string> listed;
    LoadIndex(f.ctx, [&](const std::string& line) { listed.push_back(line); });
    QCOMPARE(listed, std::vector<std::string>{file});

    // The code forgotten: the recovery key opens, and a new code is set inside.
    When([] { return Shown(Form7); },
         [&] {
           Type(Form7, "RecoveryKey", key);
           Click(Form7, "Button1");
         });
    When([] { return Shown(Form3); },
         [&] {
           Type(Form3, "New", "13571357");
           Type(Form3, "NewVerified", "13571357");
           Click(Form3, "Button1");
           Click(Form3, "Button6");
         });
    UseMenu(Form1, "Shift+F10", 0);
    QCOMPARE(f.boxes.back().caption, QString("Update Complete"));
    PressKeys("13571357");
    QVERIFY(PressOk());
  }

  // The code file lost: inside, a new code, "Stop Sealing" and "Seal". The
  // files sealed already keep their key: "Seal" asks for their recovery key
  // and shows a new one. Entered later with the first recovery key, a file
  // added is sealed under that same key. Every file opens with the new code
  // and with the recovery key shown last.
  void oneKeyAfterTheCodeFileIsLost() {
    Start(true);
    const std::string first = TurnOnSealing(f.ctx);
    const std::string older = f.Path("older.bin"), newer = f.Path("newer.bin");
    testing::WriteAll(older, std::string(5000, 'o'));
    testing::WriteAll(newer, std::string(7000, 'n'));
    {
      SealSession session;
      f.ctx.seal = &session;
      QCOMPARE(CheckEntry(f.ctx, Secret(kCode)), EntryResult::Granted);
      QCOMPARE(AddToVault(f.ctx, older), AddResult::Added);
      f.ctx.seal = nullptr;
    }
    QVERIFY(std::filesystem::remove(f.ctx.paths.accessCode));

    std::string last;
    QString asked;
    When([] { return Shown(Form5); }, [] { Click(Form5, "Button1"); });
    When([] { return Shown(Form7); },
         [&] {
           asked = f.boxes.back().text;
           Type(Form7, "RecoveryKey", first);
           Click(Form7, "Button1");
         });
    When([] { return Shown(Form6); },
         [&] {
           last = std::string(Held(Form6, "RecoveryKey").View());
           Click(Form6, "Button1");
         });
    PressKeys("11112222");
    QVERIFY(PressOk([&] {
      Type(Form3, "New", "24682468");
      Type(Form3, "NewVerified", "24682468");
      Click(Form3, "Button1");
      UseMenu(Form3, "Shift+F10", 0);  // "Stop Sealing"
      UseMenu(Form3, "Shift+F10", 0);  // "Seal Files with the Access Code..."
    }));
    QCOMPARE(asked, QString(kAskForRecoveryKey));
    QVERIFY(!last.empty() && last != first);
    QCOMPARE(f.boxes.back().caption, QString("Sealing On"));

    // Later, in with the first recovery key: a file added is sealed.
    When([] { return Shown(Form7); },
         [&] {
           Type(Form7, "RecoveryKey", first);
           Click(Form7, "Button1");
         });
    When([] { return Shown(Form3); },
         [&] {
           Type(Form3, "addthisfilename", newer);
           Click(Form3, "Button3");
           Click(Form3, "Button6");
         });
    UseMenu(Form1, "Shift+F10", 0);
    QCOMPARE(f.boxes.back().caption, QString("Added File"));
    QVERIFY(testing::ReadAll(newer) != std::string(7000, 'n'));

    SealSession byLast, byCode;
    QCOMPARE(EnterWithRecoveryKey(f.ctx, Secret(last), byLast), EntryResult::Granted);
    f.ctx.seal = &byCode;
    QCOMPARE(CheckEntry(f.ctx, Secret("24682468")), EntryResult::Granted);
    QVERIFY(byCode.HasKey() && byLast.Key().Matches(byCode.Key()));
    QCOMPARE(RemoveFromVault(f.ctx, older), RemoveResult::Removed);
    QCOMPARE(RemoveFromVault(f.ctx, newer), RemoveResult::Removed);
    f.ctx.seal = nullptr;
    QVERIFY(testing::ReadAll(older) == std::string(5000, 'o'));
    QVERIFY(testing::ReadAll(newer) == std::string(7000, 'n'));
  }
};

QTEST_MAIN(SealingScreenTest)
#include "sealing_screen_test.moc"
