// The access screen: keypad, masked entry, OK, and the tell-tale at start-up.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>

#include "screen_fixture.h"
#include "store/base/io_error.h"
#include "store/files/files.h"
#include "store/index/vault_index.h"
#include "store/platform/env_wrapper.h"
#include "store/vault/access_code.h"
#include "support/fault_env.h"
#include "support/test_clock.h"

using namespace tresoria;
using namespace tresoria::testing;

namespace {

// A platform on which everything under one folder fails to be looked at with
// `err`, as a share gone offline or a device no longer ready does.
class UnreachableEnv : public EnvWrapper {
 public:
  // Keeps the path prefix and errno, and passes every other call through to the default platform
  // it wraps.
  UnreachableEnv(std::string under, int err)
      : EnvWrapper(Env::Default()), under_(std::move(under)), err_(err) {}
  // Matching is a plain string prefix test, so any path that begins with `under_` throws a
  // PlatformError carrying `err_`. Every other path is looked up by the wrapped default platform.
  bool Stat(const std::string& path, FileInfo* info, bool follow) override {
    if (path.starts_with(under_)) throw PlatformError(path, err_);
    return EnvWrapper::Stat(path, info, follow);
  }

 private:
  std::string under_;
  int err_;
};

}  // namespace

// Each slot starts the access screen through the fixture `f`, acts on it with keys, OK and the
// boxes the fixture records, and then checks the memos by name.
class AccessScreenTest : public QObject {
  Q_OBJECT
  ScreenFixture f;
  // Owned here because the start-up hook stores only a raw pointer to it in `ctx.env`. It must
  // therefore outlive the fixture's run, which is why cleanup resets it only after `f.Stop()`.
  std::unique_ptr<UnreachableEnv> unreachable_;

  // Calls SetCode with the same code as both arguments inside the start-up hook, so the store
  // holds a known code before the screen accepts keys.
  void StartWithCode(const std::string& code) {
    f.Start([&](StoreContext& ctx) { SetCode(ctx, Secret(code), Secret(code)); });
  }

 private slots:
  // Stops the fixture first, so nothing is left pointing at the unreachable platform when it is
  // freed.
  void cleanup() {
    f.Stop();
    unreachable_.reset();
  }

  // After nine keys the entry shows eight stars. OK then succeeds against "12345678", so the ninth
  // digit was dropped rather than replacing an earlier one.
  void ninthDigitIsIgnored() {
    StartWithCode("12345678");
    PressKeys("123456789");
    QCOMPARE(Memo(Form1, "Code"), QString("********"));
    QVERIFY(PressOk());  // the entry is exactly the first eight digits
  }

  // In the first row, Back on an empty entry leaves "" and the full code is typed afterwards. In
  // the second, "123<" leaves "12", shown as "**", and "456789" then completes "12456789".
  void backKey_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("rest");  // pressed afterwards to make the code
    QTest::newRow("on an empty entry") << "<"
                                       << ""
                                       << "12456789";
    QTest::newRow("after three digits") << "123<"
                                        << "**"
                                        << "456789";
  }
  void backKey() {
    QFETCH(QString, keys);
    QFETCH(QString, shown);
    QFETCH(QString, rest);
    StartWithCode("12456789");
    PressKeys(keys.toStdString());
    QCOMPARE(Memo(Form1, "Code"), shown);
    PressKeys(rest.toStdString());
    QVERIFY(PressOk());
  }

  // With no code stored, OK on an empty entry opens the inside screen as a modal window, and no
  // box is shown.
  void firstRunOkWithEmptyEntryOpensInside() {
    f.Start();
    QVERIFY(PressOk([] { QVERIFY(Form3->isModal()); }));
    QVERIFY(f.boxes.empty());
  }

  void entryIsEmptyAfterInsideCloses_data() {
    QTest::addColumn<bool>("byCloseBox");
    QTest::newRow("Lock The Vault [EXIT]") << false;
    QTest::newRow("close box") << true;
  }
  // Closing the inside screen either by its exit key or by its close box must empty the entry. A
  // later digit then shows a single star.
  void entryIsEmptyAfterInsideCloses() {
    QFETCH(bool, byCloseBox);
    f.Start();
    PressKeys("123");
    QVERIFY(PressOk([&] {
      if (byCloseBox) Form3->close();
    }));
    QVERIFY(!Form3->isVisible());
    QCOMPARE(Memo(Form1, "Code"), QString(""));
    PressKeys("4");
    QCOMPARE(Memo(Form1, "Code"), QString("*"));
  }

  // The box hook reads the log and the entry at the moment the notice appears. This shows the
  // record was already written and the entry still held "****", and that the entry is cleared only
  // after the notice.
  void wrongEntryIsLoggedBeforeTheNotice() {
    StartWithCode("12345678");
    const std::string record = testing::kTestTimeRecord;
    std::string logAtNotice;
    QString codeAtNotice;
    f.onBox = [&](const BoxRecord&) {
      logAtNotice = ReadAll(f.ctx.paths.illegalLog);
      codeAtNotice = Memo(Form1, "Code");
    };
    PressKeys("1111");
    QVERIFY(!PressOk());
    QCOMPARE(f.boxes.size(), size_t{1});
    QCOMPARE(f.boxes[0].kind, BoxKind::Notice);
    QCOMPARE(f.boxes[0].text, QString("ACCESS CODE INCORRECT!"));
    QCOMPARE(f.boxes[0].caption, QString("ERROR"));
    QCOMPARE(logAtNotice, record);
    QCOMPARE(codeAtNotice, QString("****"));
    QCOMPARE(Memo(Form1, "Code"), QString(""));
  }

  void unreadableCodeKeepsTheEntry() {
    // A directory where the access code file belongs makes reading the code fail. That raises an
    // error box rather than the wrong-code notice, and the typed "**" stays.
    f.Start([](StoreContext& ctx) { ::mkdir(ctx.paths.accessCode.c_str(), 0700); });
    PressKeys("12");
    QVERIFY(!PressOk());
    QCOMPARE(f.boxes.size(), size_t{1});
    QCOMPARE(f.boxes[0].kind, BoxKind::Error);
    QCOMPARE(f.boxes[0].caption, QString("Tresoria"));
    QCOMPARE(Memo(Form1, "Code"), QString("**"));
  }

  void tellTaleOnACleanStore() {
    f.Start();
    QCOMPARE(Memo(Form1, "illegal"), QString("No Illegal Access Informaiton"));
    QCOMPARE(Memo(Form1, "Sysfiles"), QString("Not Verified"));
    QCOMPARE(Memo(Form1, "Vaultfiles"), QString("Not Verified"));
    QCOMPARE(Memo(Form1, "Status"), QString("Created Illegal Access Log.  "
                                            "Checked Illegal Access Information.  "
                                            "Verified System Files.  "));
    QCOMPARE(Memo(Form1, "Code"), QString(""));
    QVERIFY(f.boxes.empty());
    QVERIFY(FileExistsAtPath(f.ctx.paths.illegalLog));
    QVERIFY(FileExistsAtPath(f.ctx.paths.vaultIndex));
  }

  // A listed file that cannot be reached, whatever the reason, is missing to
  // the user: the panel says so, no error box comes up and the check ends.
  void tellTaleCountsUnreachableFilesAsMissing_data() {
    // Row 0 builds a real two-link symlink cycle. The other rows inject the errno through
    // UnreachableEnv.
    QTest::addColumn<int>("err");  // 0: a real loop of links on the way
    QTest::newRow("loop of links") << 0;
    QTest::newRow("share offline") << EHOSTDOWN;
    QTest::newRow("device not ready") << EIO;
    QTest::newRow("permission on the way") << EACCES;
  }
  void tellTaleCountsUnreachableFilesAsMissing() {
    QFETCH(int, err);
    f.Start([&](StoreContext& ctx) {
      namespace fs = std::filesystem;
      SetCode(ctx, Secret("12345678"), Secret("12345678"));
      CreateEmpty(ctx.env, ctx.paths.illegalLog);
      // The folder that holds the store folder, where the test files and links are made.
      const fs::path dir = fs::path(ctx.paths.dir).parent_path();
      fs::create_directory(dir / "there");
      std::ofstream(dir / "there/kept.txt") << "here";
      EnsureIndex(ctx);
      // The index lists kept.txt, then a path under the unreachable "loop", then kept.txt again,
      // so the unreachable entry sits between two reachable ones.
      AppendToIndex(ctx, (dir / "there/kept.txt").string());
      AppendToIndex(ctx, (dir / "loop/away.txt").string());
      AppendToIndex(ctx, (dir / "there/kept.txt").string());
      if (err == 0) {
        fs::create_symlink(dir / "loop2", dir / "loop");
        fs::create_symlink(dir / "loop", dir / "loop2");
      } else {
        // The hook points `ctx.env` at the wrapper, while ownership stays with the test's
        // `unreachable_`.
        unreachable_ = std::make_unique<UnreachableEnv>((dir / "loop").string(), err);
        ctx.env = unreachable_.get();
      }
    });
    QCOMPARE(Memo(Form1, "Vaultfiles"), QString("File(s) Missing"));
    QVERIFY(Memo(Form1, "Status").endsWith("Verified Vault Contents."));
    QCOMPARE(Memo(Form1, "Sysfiles"), QString("Verified"));
    QVERIFY(f.boxes.empty());
  }

  // A log that cannot be created stops the check: the boxes show what it
  // reached, the error box tells why, and start-up goes on to the inside
  // screen, which creates the index.
  void tellTaleFailureIsReportedAndStartUpGoesOn() {
    // A directory at the log's path makes creating the log fail, which stops the check at its
    // first step.
    f.Start([](StoreContext& ctx) { ::mkdir(ctx.paths.illegalLog.c_str(), 0700); });
    QCOMPARE(Memo(Form1, "illegal"), QString("No Previous Attempt"));
    QCOMPARE(Memo(Form1, "Sysfiles"), QString("Not Verified"));
    QCOMPARE(Memo(Form1, "Status"), QString("Created Illegal Access Log.  "));
    QCOMPARE(f.boxes.size(), size_t{1});
    QCOMPARE(f.boxes[0].kind, BoxKind::Error);
    QCOMPARE(f.boxes[0].text, QString("File access denied."));
    QVERIFY(Form4 != nullptr);
    QVERIFY(FileExistsAtPath(f.ctx.paths.vaultIndex));
  }

 private:
  // Only a regular file counts. A directory at the path, as some of these tests create, gives
  // false.
  static bool FileExistsAtPath(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }
};

QTEST_MAIN(AccessScreenTest)
#include "access_screen_test.moc"
