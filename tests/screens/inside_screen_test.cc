// The inside-the-vault screen, driven while shown on its own.
#include <sys/stat.h>

#include <QAbstractItemModel>
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>

#include "screen_fixture.h"
#include "store/files/scramble.h"
#include "store/index/vault_index.h"
#include "store/vault/access_code.h"
#include "store/vault/locking.h"
#include "support/file_state.h"

using namespace tresoria;
using namespace tresoria::testing;

// Drives the Form3 screen shown alone: each slot starts the fixture with an optional setup step
// that runs on the store, shows Form3, and acts through its named widgets. It then checks the
// boxes the fixture recorded and the files on disk, and cleanup stops the fixture after each slot
// or data row.
class InsideScreenTest : public QObject {
  Q_OBJECT
  ScreenFixture f;

  QLineEdit* Edit(const char* name) { return Find<QLineEdit>(Form3, name); }
  QListView* List() { return Find<QListView>(Form3, "FileList"); }
  // Reads each row's display text, so tests compare exactly what the list shows, replacement
  // characters and ellipses included.
  QStringList ListItems() {
    QStringList items;
    for (int i = 0; i < List()->model()->rowCount(); ++i)
      items << List()->model()->index(i, 0).data().toString();
    return items;
  }
  void Type(const char* edit, const std::string& text) {
    QTest::keyClicks(Find<QWidget>(Form3, edit), QString::fromStdString(text));
  }
  // Form3 is shown only after `before` has run, so files locked in setup are already in the list
  // the screen shows.
  void StartInside(const std::function<void(StoreContext&)>& before = {}) {
    f.Start(before);
    Form3->show();
  }
  // A file put into the vault before the screens are created.
  std::string Locked(StoreContext& ctx, const std::string& file, const std::string& content) {
    const std::string name = f.Path(file);
    WriteAll(name, content);
    EnsureIndex(ctx);
    AddToVault(ctx, name);
    // The full path is returned because it is exactly the text the list shows for this file.
    return name;
  }
  // Exactly one box must have been recorded; tests that expect a second box clear f.boxes first.
  void ExpectOneBox(BoxKind kind, const QString& text, const QString& caption) {
    QCOMPARE(f.boxes.size(), size_t{1});
    QCOMPARE(f.boxes[0].kind, kind);
    QCOMPARE(f.boxes[0].text, text);
    QCOMPARE(f.boxes[0].caption, caption);
  }

 private slots:
  void cleanup() { f.Stop(); }

  // Both rejected rows get the same text: the entries either differ or are seven digits, and an
  // accepted code must be eight digits that match.
  void changeCode_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("verify");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("caption");
    const QString rejected = "Your Access Code MUST be 8 DIGITS and verify correctly";
    QTest::newRow("differing entries") << "12345678"
                                       << "12345679" << rejected << "Verification Error";
    QTest::newRow("seven digits") << "1234567"
                                  << "1234567" << rejected << "Verification Error";
    QTest::newRow("good code") << "12345678"
                               << "12345678"
                               << "Your Access Code is Updated!"
                               << "Update Complete";
  }
  void changeCode() {
    QFETCH(QString, code);
    QFETCH(QString, verify);
    QFETCH(QString, text);
    QFETCH(QString, caption);
    // The code in force is set to 87654321 before the screens exist, so the later CheckEntry calls
    // show which of the two codes is valid.
    StartInside([](StoreContext& ctx) { SetCode(ctx, Secret("87654321"), Secret("87654321")); });
    Type("New", code.toStdString());
    Type("NewVerified", verify.toStdString());
    // The accessible value is masked with one '*' per typed character, for example eight stars for
    // "12345678", while Held still returns the real digits.
    QCOMPARE(QAccessible::queryAccessibleInterface(Find<QWidget>(Form3, "New"))
                 ->text(QAccessible::Value),
             QString(code.size(), '*'));
    QCOMPARE(Held(Form3, "New").View(), code.toStdString());
    Click(Form3, "Button1");
    ExpectOneBox(BoxKind::Notice, text, caption);
    // Both fields are emptied whether the change was accepted or rejected.
    QVERIFY(Held(Form3, "New").empty());
    QVERIFY(Held(Form3, "NewVerified").empty());
    // Success is read from the caption: on "Update Complete" only the new code grants entry;
    // otherwise only the old one still does.
    const bool updated = caption == "Update Complete";
    QCOMPARE(CheckEntry(f.ctx, Secret("12345678")) == EntryResult::Granted, updated);
    QCOMPARE(CheckEntry(f.ctx, Secret("87654321")) == EntryResult::Granted, !updated);
  }

  void addTypedName() {
    std::string older;
    // One file is locked at setup so the list starts with one line and the ordering after the add
    // can be checked.
    StartInside([&](StoreContext& ctx) { older = Locked(ctx, "older.txt", "old"); });
    const std::string name = f.Path("report.txt");
    WriteAll(name, "plain text");
    Type("addthisfilename", name);
    QString fieldAtNotice;
    QStringList listAtNotice;
    // The hook runs while the notice is raised. The field is already cleared then, but the list
    // still lacks the new name, which appears only after the box.
    f.onBox = [&](const BoxRecord&) {
      fieldAtNotice = Edit("addthisfilename")->text();
      listAtNotice = ListItems();
    };
    Click(Form3, "Button3");
    ExpectOneBox(BoxKind::Notice, "File Added to the Vault!", "Added File");
    QCOMPARE(fieldAtNotice, QString(""));
    QCOMPARE(listAtNotice, QStringList{QString::fromStdString(older)});
    QCOMPARE(ListItems(),
             (QStringList{QString::fromStdString(older), QString::fromStdString(name)}));
    // The contents differ after adding, so the file was changed in place.
    QVERIFY(ReadAll(name) != "plain text");
  }

  void missingName_data() {
    QTest::addColumn<QByteArray>("edit");
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QString>("caption");
    // The same missing-file text comes with "Error!" when adding but "Error" when removing.
    QTest::newRow("add") << QByteArray("addthisfilename") << QByteArray("Button3") << "Error!";
    QTest::newRow("remove") << QByteArray("removethisfilename") << QByteArray("Button4") << "Error";
  }
  void missingName() {
    QFETCH(QByteArray, edit);
    QFETCH(QByteArray, button);
    QFETCH(QString, caption);
    StartInside();
    const std::string name = f.Path("no-such-file");
    Type(edit.constData(), name);
    Click(Form3, button.constData());
    ExpectOneBox(BoxKind::Notice, "File Does Not Exist!", caption);
    // On failure the typed name stays in the field, and neither the list nor the index gains a
    // line.
    QCOMPARE(Edit(edit.constData())->text(), QString::fromStdString(name));
    QCOMPARE(List()->model()->rowCount(), 0);
    QCOMPARE(ReadAll(f.ctx.paths.vaultIndex), std::string());
  }

  void removeByDoubleClickThenKey() {
    std::string name;
    StartInside([&](StoreContext& ctx) { name = Locked(ctx, "notes.txt", "secret notes"); });
    QCOMPARE(List()->model()->rowCount(), 1);
    // The row's centre is single-clicked to select it, and then double-clicked to copy it into the
    // remove field.
    const QPoint at = List()->visualRect(List()->model()->index(0, 0)).center();
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(Edit("removethisfilename")->text(), QString::fromStdString(name));

    int listAtNotice = -1;
    QString fieldAtNotice = "unset";
    // Unlike adding, the list is already empty and the field cleared by the time the notice
    // appears.
    f.onBox = [&](const BoxRecord&) {
      listAtNotice = List()->model()->rowCount();
      fieldAtNotice = Edit("removethisfilename")->text();
    };
    Click(Form3, "Button4");
    ExpectOneBox(BoxKind::Notice, "File Has Been Removed from Vault!", "Removed");
    QCOMPARE(listAtNotice, 0);
    QCOMPARE(fieldAtNotice, QString(""));
    // Removal restores the file's original contents.
    QCOMPARE(ReadAll(name), std::string("secret notes"));
  }

  // A left double click on a line takes that line; below the lines it takes
  // the selected one, or nothing; other buttons take nothing.
  void doubleClick_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("selectedBefore");  // -1: none
    QTest::addColumn<bool>("onSecondLine");   // else below the lines
    QTest::addColumn<QString>("field");       // "kept": unchanged
    // Only the first two rows change the field: the line under the cursor, or else the selected
    // line, for example a.txt at row 0.
    QTest::newRow("left on a line") << int(Qt::LeftButton) << 0 << true << "b.txt";
    QTest::newRow("left below, one selected") << int(Qt::LeftButton) << 0 << false << "a.txt";
    QTest::newRow("left below, none selected") << int(Qt::LeftButton) << -1 << false << "kept";
    QTest::newRow("right on a line") << int(Qt::RightButton) << 0 << true << "kept";
    QTest::newRow("middle on a line") << int(Qt::MiddleButton) << -1 << true << "kept";
  }
  void doubleClick() {
    QFETCH(int, button);
    QFETCH(int, selectedBefore);
    QFETCH(bool, onSecondLine);
    QFETCH(QString, field);
    StartInside([&](StoreContext& ctx) {
      Locked(ctx, "a.txt", "a");
      Locked(ctx, "b.txt", "b");
    });
    QCOMPARE(List()->model()->rowCount(), 2);
    if (selectedBefore >= 0) {
      List()->setCurrentIndex(List()->model()->index(selectedBefore, 0));
    } else {
      List()->clearSelection();
    }
    // "kept" is typed first, so a double click that takes nothing leaves this exact text.
    Type("removethisfilename", "kept");
    const QPoint at = onSecondLine ? List()->visualRect(List()->model()->index(1, 0)).center()
                                   : QPoint(5, List()->viewport()->height() - 3);
    QTest::mouseDClick(List()->viewport(), Qt::MouseButton(button), {}, at);
    // No double click, in any row, raises a box.
    QCOMPARE(f.boxes.size(), size_t{0});
    // "kept" is compared as is; any other name becomes its full fixture path, for example "b.txt"
    // becomes f.Path("b.txt").
    const QString expected =
        field == "kept" ? field : QString::fromStdString(f.Path(field.toStdString()));
    QCOMPARE(Edit("removethisfilename")->text(), expected);
  }

  // A name that is not UTF-8 shows with U+FFFD, and is still taken out
  // through the list: the item keeps the index line's bytes.
  void nameThatIsNotUtf8ComesOutThroughTheList() {
    std::string name;
    StartInside([&](StoreContext& ctx) { name = Locked(ctx, "caf\xe9\xff.txt", "plain words"); });
    // Each of the two bytes after "caf" shows as its own replacement character.
    QCOMPARE(ListItems(), QStringList{QString::fromStdString(f.Path("caf")) +
                                      QString::fromUtf16(u"\ufffd\ufffd.txt")});
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {},
                       List()->visualRect(List()->model()->index(0, 0)).center());
    // The field receives the shown text, yet Remove still finds the file, so the item holds the
    // index line's bytes apart from its text.
    QCOMPARE(Edit("removethisfilename")->text(), List()->model()->index(0, 0).data().toString());
    Click(Form3, "Button4");
    ExpectOneBox(BoxKind::Notice, "File Has Been Removed from Vault!", "Removed");
    QCOMPARE(ReadAll(name), std::string("plain words"));
    QCOMPARE(ReadAll(f.ctx.paths.vaultIndex), std::string());
  }

  // Typed by hand, a name is its UTF-8 bytes, also where the field held a
  // list line's bytes before.
  void typedNameIsUsedAsTyped() {
    std::string odd;
    // This locked name's index line holds bytes that are not UTF-8. The new name's line must not
    // be affected by them.
    StartInside([&](StoreContext& ctx) { odd = Locked(ctx, "caf\xe9.txt", "odd"); });
    const std::string name = f.Path(
        "\xc3\xbc"
        "ber.txt");
    WriteAll(name, "typed");
    // The remove field is filled from the list and then cleared, so it has held a list line's
    // bytes before the add is typed.
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {},
                       List()->visualRect(List()->model()->index(0, 0)).center());
    Edit("removethisfilename")->clear();
    // Typed key by key; the key names know ASCII only, so others go as text.
    for (const QChar c : QString::fromStdString(name)) {
      QTest::sendKeyEvent(QTest::Click, Edit("addthisfilename"), Qt::Key_unknown, QString(c),
                          Qt::NoModifier);
    }
    Click(Form3, "Button3");
    ExpectOneBox(BoxKind::Notice, "File Added to the Vault!", "Added File");
    // Index lines end in CRLF; the old line keeps its bytes and the new one is the typed UTF-8.
    QCOMPARE(ReadAll(f.ctx.paths.vaultIndex), odd + "\r\n" + name + "\r\n");
  }

  // A locked file whose folder was renamed away is not gone: Remove says it
  // does not exist and keeps its line, and once the folder is back the file
  // is still locked and comes out whole.
  void removeWhileTheFolderIsAwayKeepsTheLine() {
    std::string name;
    StartInside([&](StoreContext& ctx) {
      QDir().mkpath(QString::fromStdString(f.Path("sub")));
      name = Locked(ctx, "sub/notes.txt", "secret notes");
    });
    // The index is snapshotted so the failed Remove can be shown to leave it byte for byte
    // unchanged.
    const std::string index = ReadAll(f.ctx.paths.vaultIndex);
    QVERIFY(QDir().rename(QString::fromStdString(f.Path("sub")),
                          QString::fromStdString(f.Path("elsewhere"))));
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {},
                       List()->visualRect(List()->model()->index(0, 0)).center());
    Click(Form3, "Button4");
    ExpectOneBox(BoxKind::Notice, "File Does Not Exist!", "Error");
    QCOMPARE(ListItems(), QStringList{QString::fromStdString(name)});
    QCOMPARE(ReadAll(f.ctx.paths.vaultIndex), index);

    // The first notice is cleared so that ExpectOneBox counts only the second Remove's box.
    f.boxes.clear();
    QVERIFY(QDir().rename(QString::fromStdString(f.Path("elsewhere")),
                          QString::fromStdString(f.Path("sub"))));
    // While the folder was away the file stayed scrambled with ScrambleConstant, so it is still
    // locked.
    QCOMPARE(ReadAll(name), Shifted("secret notes", ScrambleConstant));
    // The remove field still holds the name from the earlier double click.
    Click(Form3, "Button4");
    ExpectOneBox(BoxKind::Notice, "File Has Been Removed from Vault!", "Removed");
    QCOMPARE(List()->model()->rowCount(), 0);
    QCOMPARE(ReadAll(name), std::string("secret notes"));
  }

  // With the index gone, Remove of a missing name answers with its notice,
  // not with the error box of a list that cannot be read.
  void removeWithTheIndexMissingAnswersWithTheNotice() {
    StartInside();
    // The index is deleted after the screen has loaded its list.
    QFile::remove(QString::fromStdString(f.ctx.paths.vaultIndex));
    Type("removethisfilename", f.Path("no-such-file"));
    Click(Form3, "Button4");
    ExpectOneBox(BoxKind::Notice, "File Does Not Exist!", "Error");
  }

  // "./a.txt" and "sub/../a.txt" are one file and one line.
  void namesSpeltWithDotsAreOneLine() {
    StartInside();
    // Relative names resolve against the working directory, so it is moved to the fixture folder
    // and put back afterwards.
    const QString before = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(f.Path("")));
    QDir().mkpath("sub");
    WriteAll(f.Path("a.txt"), "plain");
    Type("addthisfilename", "./a.txt");
    Click(Form3, "Button3");
    ExpectOneBox(BoxKind::Notice, "File Added to the Vault!", "Added File");
    QCOMPARE(List()->model()->rowCount(), 1);
    f.boxes.clear();
    // This is a different spelling of the same file; its removal empties the index.
    Type("removethisfilename", "sub/../a.txt");
    Click(Form3, "Button4");
    ExpectOneBox(BoxKind::Notice, "File Has Been Removed from Vault!", "Removed");
    // The directory is restored before the remaining checks.
    QDir::setCurrent(before);
    QCOMPARE(List()->model()->rowCount(), 0);
    QCOMPARE(ReadAll(f.ctx.paths.vaultIndex), std::string());
    QCOMPARE(ReadAll(f.Path("a.txt")), std::string("plain"));
  }

  // A line beyond the longest path shows its first bytes and an ellipsis
  // (one of exactly that length is whole and has none); taking it is
  // answered plainly, and the lines after it work as ever.
  void overlongIndexLineShowsItsFirstBytes_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("shown");
    // At the bound the line shows whole; both longer rows are cut to bound characters plus U+2026.
    const int bound = int(kLongestIndexLine);
    QTest::newRow("at the bound") << bound << QString(bound, QChar(u'x'));
    QTest::newRow("one over") << bound + 1 << QString(bound, QChar(u'x')) + QChar(0x2026);
    QTest::newRow("far over") << 100000 << QString(bound, QChar(u'x')) + QChar(0x2026);
  }
  void overlongIndexLineShowsItsFirstBytes() {
    QFETCH(int, length);
    QFETCH(QString, shown);
    std::string name;
    StartInside([&](StoreContext& ctx) {
      name = Locked(ctx, "after.txt", "after");
      // The index is rewritten so the overlong line is row 0 and the locked file's line is row 1.
      WriteAll(ctx.paths.vaultIndex, std::string(length, 'x') + "\r\n" + name + "\r\n");
    });
    QCOMPARE(List()->model()->rowCount(), 2);
    QCOMPARE(List()->model()->index(0, 0).data().toString(), shown);
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {},
                       List()->visualRect(List()->model()->index(0, 0)).center());
    Click(Form3, "Button4");
    // Taking the cut line yields the plain missing-file notice, not an error box.
    ExpectOneBox(BoxKind::Notice, "File Does Not Exist!", "Error");
    f.boxes.clear();
    // The line after the overlong one still removes normally.
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {},
                       List()->visualRect(List()->model()->index(1, 0)).center());
    Click(Form3, "Button4");
    ExpectOneBox(BoxKind::Notice, "File Has Been Removed from Vault!", "Removed");
    QCOMPARE(ReadAll(name), std::string("after"));
  }

  void addingAReadOnlyFileEndsInTheErrorBox() {
    StartInside();
    const std::string name = f.Path("readonly.txt");
    WriteAll(name, "plain");
    ::chmod(name.c_str(), 0444);
    Type("addthisfilename", name);
    Click(Form3, "Button3");
    // This failure is an Error box captioned "Tresoria". The field keeps the name, and the list
    // and file contents are untouched.
    ExpectOneBox(BoxKind::Error, "File access denied.", "Tresoria");
    QCOMPARE(Edit("addthisfilename")->text(), QString::fromStdString(name));
    QCOMPARE(List()->model()->rowCount(), 0);
    QCOMPARE(ReadAll(name), std::string("plain"));
  }

  void browseCancelOnAFreshRunLeavesTheFieldEmpty() {
    StartInside();
    const QString before = QDir::currentPath();
    // An empty next name makes the browse dialog come back with no choice, as in this test's
    // cancel case.
    OpenFileDialog::setNextFileName("");
    Click(Form3, "Button2");
    QCOMPARE(Edit("addthisfilename")->text(), QString(""));
    // A cancel leaves the working directory where it was.
    QCOMPARE(QDir::currentPath(), before);
  }

  // A confirmed choice moves the working directory to its folder; a later
  // cancel shows the name last chosen again.
  void browseKeepsTheLastChoice() {
    StartInside();
    const QString before = QDir::currentPath();
    const QString chosen = QString::fromStdString(f.Path("picked.txt"));
    OpenFileDialog::setNextFileName(chosen);
    Click(Form3, "Button2");
    QCOMPARE(Edit("addthisfilename")->text(), chosen);
    // Both sides are compared in canonical form, so a symlink in the fixture path cannot make the
    // two spellings differ.
    QCOMPARE(QDir::currentPath(), QDir(QString::fromStdString(f.Path(""))).canonicalPath());
    // The field is cleared by hand, so the cancel below must itself restore the last choice.
    Edit("addthisfilename")->clear();
    OpenFileDialog::setNextFileName("");
    Click(Form3, "Button2");
    QCOMPARE(Edit("addthisfilename")->text(), chosen);
    // The browse moved the working directory, so it is put back for later slots.
    QDir::setCurrent(before);
  }

  void clearIllegalAccessLog() {
    // One illegal attempt is recorded before the screens exist, so the log starts non-empty.
    StartInside([](StoreContext& ctx) { RecordIllegalAttempt(ctx); });
    QVERIFY(!ReadAll(f.ctx.paths.illegalLog).empty());
    // Button5 empties the log file rather than deleting it, since it is read back as an empty
    // string.
    Click(Form3, "Button5");
    ExpectOneBox(BoxKind::Notice, "Illegal Access Log is Cleared!", "Cleared Log");
    QCOMPARE(ReadAll(f.ctx.paths.illegalLog), std::string());
  }
};

// QTEST_MAIN supplies main for the test class, and the moc include is needed because Q_OBJECT is
// declared in this .cc file.
QTEST_MAIN(InsideScreenTest)
#include "inside_screen_test.moc"
