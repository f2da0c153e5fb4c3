// What a screen reader finds on the screens: a name on every control,
// the code boxes masked, and the design's tab order.
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "screen_fixture.h"

using namespace tresoria;
using namespace tresoria::testing;

namespace {

// Every node below `iface` that has no name, as "objectName (role)", or
// that has a shortcut. The
// viewport and scroll bars inside a memo or list box are the toolkit's own
// parts of that one control, which carries the name.
void Faults(QAccessibleInterface* iface, QStringList& out) {
  if (iface->object() && iface->object()->objectName().startsWith("qt_scrollarea_")) return;
  if (iface->text(QAccessible::Name).trimmed().isEmpty()) {
    out << QString("%1 (role %2)")
               .arg(iface->object() ? iface->object()->objectName() : QString("?"))
               .arg(int(iface->role()));
  }
  // No key or label has a keyboard shortcut either.
  const bool mayHaveShortcut =
      iface->role() == QAccessible::PushButton || iface->role() == QAccessible::StaticText;
  if (mayHaveShortcut && !iface->text(QAccessible::Accelerator).isEmpty()) {
    out << QString("%1 has shortcut %2")
               .arg(iface->object()->objectName(), iface->text(QAccessible::Accelerator));
  }
  for (int i = 0; i < iface->childCount(); ++i) {
    if (QAccessibleInterface* child = iface->child(i)) Faults(child, out);
  }
}

}  // namespace

class AccessibilityTest : public QObject {
  Q_OBJECT
  ScreenFixture f;

 private slots:
  void init() { f.Start(); }
  void cleanup() { f.Stop(); }

  void everyControlHasANameAndNoShortcut_data() {
    QTest::addColumn<QString>("screen");
    for (const char* s :
         {"access", "About", "inside", "Help", "Sealing", "key shown", "key asked"}) {
      QTest::newRow(s) << QString(s);
    }
  }
  void everyControlHasANameAndNoShortcut() {
    QFETCH(QString, screen);
    QWidget* form = Screen(screen);
    form->show();
    QStringList unnamed;
    Faults(QAccessible::queryAccessibleInterface(form), unnamed);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
  }

  void keypadNames() {
    const QStringList expected = {"One",   "Two",   "Three", "Four", "Five", "Six",
                                  "Seven", "Eight", "Nine",  "Zero", "Back", "OK"};
    for (int i = 0; i < expected.size(); ++i) {
      auto* key = Find<QPushButton>(Form1, qPrintable(QString("Button%1").arg(i + 1)));
      QCOMPARE(QAccessible::queryAccessibleInterface(key)->text(QAccessible::Name), expected[i]);
    }
  }

  // The boxes that hold a code are reported as masked, and their value
  // gives away no digit.
  void codeBoxesAreMasked_data() {
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("box");
    QTest::newRow("Code") << "access"
                          << "Code";
    QTest::newRow("New") << "inside"
                         << "New";
    QTest::newRow("NewVerified") << "inside"
                                 << "NewVerified";
  }
  void codeBoxesAreMasked() {
    QFETCH(QString, screen);
    QFETCH(QString, box);
    QWidget* form = Screen(screen);
    form->show();
    if (screen == "access") {
      PressKeys("1234");
    } else {
      QTest::keyClicks(Find<QWidget>(form, qPrintable(box)), "1234");
    }
    QAccessibleInterface* iface =
        QAccessible::queryAccessibleInterface(Find<QWidget>(form, qPrintable(box)));
    QVERIFY(iface->state().passwordEdit);
    QCOMPARE(iface->text(QAccessible::Value), QString("****"));
  }

  // An open context menu is a child of the application, where a screen
  // reader walking the tree finds it, with its items by name; once closed
  // it is gone again.
  void openContextMenuIsInTheTree() {
    QWidget* form = Screen("access");
    form->show();
    QStringList items;
    int childrenWhileOpen = 0;
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
      QWidget* popup = QApplication::activePopupWidget();
      if (popup == nullptr) return;
      timer->stop();
      QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
      childrenWhileOpen = app->childCount();
      for (int i = 0; i < app->childCount(); ++i) {
        QAccessibleInterface* child = app->child(i);
        if (child == nullptr || child->role() != QAccessible::PopupMenu) continue;
        QCOMPARE(app->indexOfChild(child), i);
        for (int k = 0; k < child->childCount(); ++k)
          items << child->child(k)->text(QAccessible::Name);
      }
      QTest::keyClick(popup, Qt::Key_Escape);
    });
    timer->start(5);
    QApplication::setActiveWindow(form);
    QTest::keyClick(form->windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    delete timer;
    QCOMPARE(items, QStringList{"Enter the Recovery Key..."});
    QCOMPARE(QAccessible::queryAccessibleInterface(qApp)->childCount(), childrenWhileOpen - 1);
  }

  // Tab walks the controls in the design tables' order: within each panel
  // by its own tab column, the panels themselves in the window's order.
  void tabOrder_data() {
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("access") << "access"
                            << QStringList{"Button1",    "Button2",  "Button3",  "Button4",
                                           "Button5",    "Button6",  "Button7",  "Button8",
                                           "Button9",    "Button10", "Button11", "Button12",
                                           "Code",       "illegal",  "Status",   "Sysfiles",
                                           "Vaultfiles", "Button13", "Button14"};
    QTest::newRow("About") << "About" << QStringList{"Button1"};
    QTest::newRow("inside") << "inside"
                            << QStringList{
                                   "New",      "NewVerified", "Button1", "addthisfilename",
                                   "Button2",  "Button3",     "Button4", "removethisfilename",
                                   "FileList", "Button5",     "Button6"};
    QTest::newRow("Help") << "Help" << QStringList{"Button1"};
    QTest::newRow("Sealing") << "Sealing" << QStringList{"Button1", "Button2"};
    QTest::newRow("key shown") << "key shown" << QStringList{"RecoveryKey", "Button1"};
    QTest::newRow("key asked") << "key asked" << QStringList{"RecoveryKey", "Button1", "Button2"};
  }
  void tabOrder() {
    QFETCH(QString, screen);
    QFETCH(QStringList, order);
    QWidget* form = Screen(screen);
    form->show();
    QApplication::setActiveWindow(form);
    QVERIFY(QTest::qWaitForWindowActive(form));
    Find<QWidget>(form, qPrintable(order[0]))->setFocus(Qt::TabFocusReason);
    QStringList seen;
    for (int i = 0; i < order.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      seen << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(seen, order.mid(1) + order.mid(0, 1));
  }
};

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
