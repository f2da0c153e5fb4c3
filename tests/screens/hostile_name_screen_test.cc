// Hostile names typed into "Add this file to the vault:": each ends in a
// notice or the error box with a plain text, the field keeps the name when
// nothing was added, and nothing under the test folder is lost. A file that
// was added is taken out again through the screen, and then every byte,
// mode and extended attribute is as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QLineEdit>
#include <QListView>
#include <filesystem>

#include "screen_fixture.h"
#include "store/index/vault_index.h"
#include "store/vault/access_code.h"
#include "support/file_state.h"

using namespace tresoria;
using namespace tresoria::testing;
namespace fs = std::filesystem;

namespace {

struct NameCase {
  const char* label;
  // Makes the files under `dir` and returns the name as typed, in the
  // store's bytes.
  std::function<std::string(const std::string& dir, const StoreContext&)> setUp;
  BoxKind kind;
  const char* text;
};

const char kAdded[] = "File Added to the Vault!";
const char kMissing[] = "File Does Not Exist!";

const std::vector<NameCase>& Cases() {
  using D = const std::string&;
  using C = const StoreContext&;
  static const std::vector<NameCase> cases = {
      {"LF in the name", [](D d, C) { return MakeFile(d + "/a\nb"); }, BoxKind::Notice, kAdded},
      {"CR in the name", [](D d, C) { return MakeFile(d + "/a\rb"); }, BoxKind::Error,
       "A file name holding CR or Ctrl-Z cannot stand in the Vault's index."},
      {"Ctrl-Z in the name",
       [](D d, C) {
         return MakeFile(d +
                         "/a\x1a"
                         "b");
       },
       BoxKind::Error, "A file name holding CR or Ctrl-Z cannot stand in the Vault's index."},
      {"leading and trailing spaces", [](D d, C) { return MakeFile(d + "/  both.txt  "); },
       BoxKind::Notice, kAdded},
      {"spaces around a name that has none",
       [](D d, C) {
         MakeFile(d + "/f.txt");
         return d + "/ f.txt ";
       },
       BoxKind::Notice, kMissing},
      // The field holds text, not bytes: bytes that are not UTF-8 cannot be
      // typed, and what stands in for them names no file.
      {"bytes that are not UTF-8", [](D d, C) { return MakeFile(d + "/caf\xe9.txt"); },
       BoxKind::Notice, kMissing},
      {"4,000 characters", [](D d, C) { return d + "/" + std::string(4000, 'n'); }, BoxKind::Notice,
       kMissing},
      {"a directory",
       [](D d, C) {
         fs::create_directory(d + "/folder");
         return d + "/folder";
       },
       BoxKind::Notice, kMissing},
      {"a symbolic link to a file",
       [](D d, C) {
         MakeFile(d + "/target");
         fs::create_symlink(d + "/target", d + "/link");
         return d + "/link";
       },
       BoxKind::Error, "A symbolic link cannot be put into the Vault: add the file it points to."},
      {"a dangling symbolic link",
       [](D d, C) {
         fs::create_symlink(d + "/nowhere", d + "/link");
         return d + "/link";
       },
       BoxKind::Notice, kMissing},
      {"a FIFO",
       [](D d, C) {
         ::mkfifo((d + "/fifo").c_str(), 0644);
         return d + "/fifo";
       },
       BoxKind::Notice, kMissing},
      {"/dev/null", [](D, C) { return std::string("/dev/null"); }, BoxKind::Notice, kMissing},
      {"a file in a folder without write permission",
       [](D d, C) {
         fs::create_directory(d + "/ro");
         MakeFile(d + "/ro/f.txt");
         ::chmod((d + "/ro").c_str(), 0555);
         return d + "/ro/f.txt";
       },
       ::geteuid() == 0 ? BoxKind::Notice : BoxKind::Error,
       ::geteuid() == 0 ? kAdded : "File access denied."},
      {"a file without read permission",
       [](D d, C) { return MakeFile(d + "/wo.txt", "user data", 0200); }, BoxKind::Error,
       "File access denied."},
      {"a hard-linked file",
       [](D d, C) {
         MakeFile(d + "/f");
         fs::create_hard_link(d + "/f", d + "/g");
         return d + "/f";
       },
       BoxKind::Error, "A file with more than one name (hard link) cannot be put into the Vault."},
      {"the access code file", [](D, C ctx) { return ctx.paths.accessCode; }, BoxKind::Error,
       "The Vault's own files cannot be put into the Vault."},
      {"the illegal-access log", [](D, C ctx) { return ctx.paths.illegalLog; }, BoxKind::Error,
       "The Vault's own files cannot be put into the Vault."},
      {"the vault index", [](D, C ctx) { return ctx.paths.vaultIndex; }, BoxKind::Error,
       "The Vault's own files cannot be put into the Vault."},
      {"the store folder", [](D, C ctx) { return ctx.paths.dir; }, BoxKind::Notice, kMissing},
  };
  return cases;
}

}  // namespace

class HostileNameScreenTest : public QObject {
  Q_OBJECT
  ScreenFixture f;

  QLineEdit* Edit(const char* name) { return Find<QLineEdit>(Form3, name); }

 private slots:
  void cleanup() { f.Stop(); }

  void typedName_data() {
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < Cases().size(); ++i) {
      QTest::newRow(Cases()[i].label) << static_cast<int>(i);
    }
  }
  void typedName() {
    QFETCH(int, index);
    const NameCase& c = Cases()[index];
    f.Start([](StoreContext& ctx) {
      SetCode(ctx, Secret("12345678"), Secret("12345678"));
      ClearLog(ctx);
      EnsureIndex(ctx);
    });
    Form3->show();
    const std::string dir = f.Path("");
    const QString typed = FromStore(c.setUp(dir.substr(0, dir.size() - 1), f.ctx));
    const Tree before = SnapshotTree(f.Path(""));
    alarm(20);  // a name that blocks (a FIFO) ends this test, not the suite
    Edit("addthisfilename")->setText(typed);
    Click(Form3, "Button3");
    alarm(0);

    QCOMPARE(f.boxes.size(), size_t{1});
    QCOMPARE(f.boxes[0].kind, c.kind);
    QCOMPARE(f.boxes[0].text, QString(c.text));
    if (c.text == kAdded) {
      QCOMPARE(Edit("addthisfilename")->text(), QString());
      // Taken out as a user would: double-click its line, then remove.
      auto* list = Find<QListView>(Form3, "FileList");
      QCOMPARE(list->model()->rowCount(), 1);
      QCOMPARE(list->model()->index(0, 0).data().toString(), typed);
      const QPoint at = list->visualRect(list->model()->index(0, 0)).center();
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
      QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
      QCOMPARE(Edit("removethisfilename")->text(), typed);
      Click(Form3, "Button4");
      QCOMPARE(f.boxes.size(), size_t{2});
      QCOMPARE(f.boxes[1].text, QString("File Has Been Removed from Vault!"));
    } else {
      QCOMPARE(Edit("addthisfilename")->text(), typed);
    }
    QVERIFY(SnapshotTree(f.Path("")) == before);
    QCOMPARE(ReadAll(f.ctx.paths.vaultIndex), std::string());
    QCOMPARE(CheckEntry(f.ctx, Secret("12345678")), EntryResult::Granted);
  }
};

QTEST_MAIN(HostileNameScreenTest)
#include "hostile_name_screen_test.moc"
