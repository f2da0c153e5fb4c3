// Through the inside screen, as a user does it: a file added and removed
// again comes back with everything around its bytes, for each kind of
// metadata in the store's own table.
#include <unistd.h>

#include <QLineEdit>

#include "screen_fixture.h"
#include "store/index/vault_index.h"
#include "store/platform/posix/posix_env.h"
#include "support/metadata_cases.h"

using namespace tresoria;
using namespace tresoria::testing;

class MetadataScreenTest : public QObject {
  Q_OBJECT
  ScreenFixture f;
  std::unique_ptr<PosixEnv> env_;  // outlives the screens, which cleanup() takes down

  // Clears the recorded boxes before the click, so OnlyBoxText sees only the boxes this press
  // brought up.
  void Press(const char* edit, const char* button, const std::string& name) {
    Find<QLineEdit>(Form3, edit)->setText(QString::fromStdString(name));
    f.boxes.clear();
    Click(Form3, button);
  }
  // A placeholder text stands in for zero or several boxes, so the comparison fails with a
  // readable value instead of indexing past the end.
  QString OnlyBoxText() { return f.boxes.size() == 1 ? f.boxes[0].text : "(not one box)"; }

 private slots:
  void cleanup() { f.Stop(); }

  void addThenRemoveGivesEverythingBack_data() {
    QTest::addColumn<int>("index");
    const auto cases = MetadataCases();
    for (size_t i = 0; i < cases.size(); ++i) {
      // Each row carries only its index; the test fetches the case again from MetadataCases.
      QTest::newRow(cases[i].label) << static_cast<int>(i);
    }
  }
  void addThenRemoveGivesEverythingBack() {
    QFETCH(int, index);
    const MetadataCase c = MetadataCases()[static_cast<size_t>(index)];
    if (c.rootOnly && ::geteuid() != 0) QSKIP("changing owners needs root");
    // Made before Start, whose preparing lambda runs inside Start and hands this env to the store
    // context.
    env_ = std::make_unique<PosixEnv>(c.umask);
    f.Start([&](StoreContext& ctx) {
      ctx.env = env_.get();
      EnsureIndex(ctx);
    });
    Form3->show();
    const std::string name = f.Path("report.odt");
    // A non-empty text from MakeDressedFile is the reason the case cannot be set up here, and the
    // row is skipped with it.
    if (const std::string why = MakeDressedFile(c, name); !why.empty()) {
      QSKIP(why.c_str());
    }
    const FileMeta before = MetaOf(name);

    Press("addthisfilename", "Button3", name);
    QCOMPARE(OnlyBoxText(), QString("File Added to the Vault!"));
    const FileMeta locked = MetaOf(name);
    // Locking clears the write bits and the setuid and setgid bits but keeps the sticky bit: 0644
    // becomes 0544.
    QCOMPARE(locked.mode, before.mode & 01555);
    QCOMPARE(locked.uid, before.uid);
    // Only an empty file may keep the same bytes once locked.
    QVERIFY(locked.bytes != before.bytes || before.bytes.empty());
    for (const auto& [attr, value] : before.xattrs)
      QVERIFY2(locked.xattrs.contains(attr), attr.c_str());

    Press("removethisfilename", "Button4", name);
    QCOMPARE(OnlyBoxText(), QString("File Has Been Removed from Vault!"));
    const FileMeta after = MetaOf(name);
    // Compared as a bool, so a failure prints true or false rather than the file's contents.
    QCOMPARE(after.bytes == before.bytes, true);
    QCOMPARE(after.mode, before.mode);
    QCOMPARE(after.uid, before.uid);
    QCOMPARE(after.gid, before.gid);
    QCOMPARE(after.atimeNs, before.atimeNs);
    QCOMPARE(after.mtimeNs, before.mtimeNs);
    QCOMPARE(after.xattrs, before.xattrs);
    // Restoring must not fill the holes of a sparse file.
    if (c.sparse) QVERIFY(after.blocks <= before.blocks);
  }
};

QTEST_MAIN(MetadataScreenTest)
#include "metadata_screen_test.moc"
