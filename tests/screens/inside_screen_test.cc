// The inside-the-vault screen, driven while shown on its own.
#include <sys/stat.h>

#include <QDir>
#include <QLineEdit>
#include <QListWidget>

#include "screen_fixture.h"
#include "store/access_code.h"
#include "store/locking.h"
#include "store/vault_index.h"

using namespace tresoria;
using namespace tresoria::testing;

class InsideScreenTest : public QObject {
  Q_OBJECT
  ScreenFixture f;

  QLineEdit* Edit(const char* name) { return Find<QLineEdit>(Form3, name); }
  QListWidget* List() { return Find<QListWidget>(Form3, "FileList"); }
  QStringList ListItems() {
    QStringList items;
    for (int i = 0; i < List()->count(); ++i) items << List()->item(i)->text();
    return items;
  }
  void Type(const char* edit, const std::string& text) {
    QTest::keyClicks(Edit(edit), QString::fromStdString(text));
  }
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
    return name;
  }
  void ExpectOneBox(BoxKind kind, const QString& text, const QString& caption) {
    QCOMPARE(f.boxes.size(), size_t{1});
    QCOMPARE(f.boxes[0].kind, kind);
    QCOMPARE(f.boxes[0].text, text);
    QCOMPARE(f.boxes[0].caption, caption);
  }

 private slots:
  void cleanup() { f.Stop(); }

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
    StartInside([](StoreContext& ctx) { SetCode(ctx, "87654321", "87654321"); });
    Type("New", code.toStdString());
    Type("NewVerified", verify.toStdString());
    QCOMPARE(Edit("New")->displayText(), QString(code.size(), '*'));
    Click(Form3, "Button1");
    ExpectOneBox(BoxKind::Notice, text, caption);
    QCOMPARE(Edit("New")->text(), QString(""));
    QCOMPARE(Edit("NewVerified")->text(), QString(""));
    const bool updated = caption == "Update Complete";
    QCOMPARE(CheckEntry(f.ctx, "12345678") == EntryResult::Granted, updated);
    QCOMPARE(CheckEntry(f.ctx, "87654321") == EntryResult::Granted, !updated);
  }

  void addTypedName() {
    std::string older;
    StartInside([&](StoreContext& ctx) { older = Locked(ctx, "older.txt", "old"); });
    const std::string name = f.Path("report.txt");
    WriteAll(name, "plain text");
    Type("addthisfilename", name);
    QString fieldAtNotice;
    QStringList listAtNotice;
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
    QVERIFY(ReadAll(name) != "plain text");
  }

  void missingName_data() {
    QTest::addColumn<QByteArray>("edit");
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QString>("caption");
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
    QCOMPARE(Edit(edit.constData())->text(), QString::fromStdString(name));
    QCOMPARE(List()->count(), 0);
    QCOMPARE(ReadAll(f.ctx.paths.vaultIndex), std::string());
  }

  void removeByDoubleClickThenKey() {
    std::string name;
    StartInside([&](StoreContext& ctx) { name = Locked(ctx, "notes.txt", "secret notes"); });
    QCOMPARE(List()->count(), 1);
    const QPoint at = List()->visualItemRect(List()->item(0)).center();
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(Edit("removethisfilename")->text(), QString::fromStdString(name));

    int listAtNotice = -1;
    QString fieldAtNotice = "unset";
    f.onBox = [&](const BoxRecord&) {
      listAtNotice = List()->count();
      fieldAtNotice = Edit("removethisfilename")->text();
    };
    Click(Form3, "Button4");
    ExpectOneBox(BoxKind::Notice, "File Has Been Removed from Vault!", "Removed");
    QCOMPARE(listAtNotice, 0);
    QCOMPARE(fieldAtNotice, QString(""));
    QCOMPARE(ReadAll(name), std::string("secret notes"));
  }

  void doubleClickWithNothingSelected() {
    StartInside([&](StoreContext& ctx) { Locked(ctx, "a.txt", "a"); });
    Type("removethisfilename", "kept");
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, QPoint(5, 50));
    ExpectOneBox(BoxKind::Error, "List index out of bounds (-1)", "Tresoria");
    QCOMPARE(Edit("removethisfilename")->text(), QString("kept"));
  }

  void addingAReadOnlyFileEndsInTheErrorBox() {
    StartInside();
    const std::string name = f.Path("readonly.txt");
    WriteAll(name, "plain");
    ::chmod(name.c_str(), 0444);
    Type("addthisfilename", name);
    Click(Form3, "Button3");
    ExpectOneBox(BoxKind::Error, "File access denied.", "Tresoria");
    QCOMPARE(Edit("addthisfilename")->text(), QString::fromStdString(name));
    QCOMPARE(List()->count(), 0);
    QCOMPARE(ReadAll(name), std::string("plain"));
  }

  void browseCancelOnAFreshRunLeavesTheFieldEmpty() {
    StartInside();
    const QString before = QDir::currentPath();
    OpenFileDialog::setNextFileName("");
    Click(Form3, "Button2");
    QCOMPARE(Edit("addthisfilename")->text(), QString(""));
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
    QCOMPARE(QDir::currentPath(), QDir(QString::fromStdString(f.Path(""))).canonicalPath());
    Edit("addthisfilename")->clear();
    OpenFileDialog::setNextFileName("");
    Click(Form3, "Button2");
    QCOMPARE(Edit("addthisfilename")->text(), chosen);
    QDir::setCurrent(before);
  }

  void clearIllegalAccessLog() {
    StartInside([](StoreContext& ctx) { RecordIllegalAttempt(ctx); });
    QVERIFY(!ReadAll(f.ctx.paths.illegalLog).empty());
    Click(Form3, "Button5");
    ExpectOneBox(BoxKind::Notice, "Illegal Access Log is Cleared!", "Cleared Log");
    QCOMPARE(ReadAll(f.ctx.paths.illegalLog), std::string());
  }
};

QTEST_MAIN(InsideScreenTest)
#include "inside_screen_test.moc"
