/*
 * Gives the Qt screens their context menus: a QMenu built from the portable Menu and run modally,
 * and shortcuts that ask a form for its menu. It also registers an accessibility factory that
 * replaces the application's accessible object with one whose children are the top-level windows
 * followed by the visible popups.
 */
#include "screens/qt/context_menu.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QGuiApplication>
#include <QMenu>
#include <QShortcut>
#include <QWidget>
#include <QWindow>

namespace tresoria {
namespace {

// The toolkit leaves popup windows out of the application's accessible
// children, so a screen reader walking the tree never finds an open menu.
// This one lists them after the other windows while they are shown.
class ApplicationWithMenus : public QAccessibleApplication {
 public:
  int childCount() const override {
    return QAccessibleApplication::childCount() + static_cast<int>(Menus().size());
  }
  QAccessibleInterface* child(int index) const override {
    const int windows = QAccessibleApplication::childCount();
    if (index < windows) return QAccessibleApplication::child(index);
    const QList<QWindow*> menus = Menus();
    // Indices past the windows map to menus in topLevelWindows order; an index beyond both gives
    // null.
    return index - windows < menus.size() ? menus.at(index - windows)->accessibleRoot() : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const int index = QAccessibleApplication::indexOfChild(child);
    if (index >= 0) return index;
    const QList<QWindow*> menus = Menus();
    for (int i = 0; i < menus.size(); ++i) {
      if (menus.at(i)->accessibleRoot() == child) return QAccessibleApplication::childCount() + i;
    }
    return -1;
  }

 private:
  static QList<QWindow*> Menus() {
    QList<QWindow*> menus;
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
      // Only visible popups with an accessible root count, so a menu leaves the tree once it
      // closes.
      if (w->type() == Qt::Popup && w->isVisible() && w->accessibleRoot()) menus << w;
    }
    return menus;
  }
};

QAccessibleInterface* ApplicationFactory(const QString& className, QObject* object) {
  // Only the application object itself is wrapped; null leaves every other object to the default
  // factories.
  if (object != qApp || (className != QLatin1String("QApplication") &&
                         className != QLatin1String("QGuiApplication"))) {
    return nullptr;
  }
  return new ApplicationWithMenus;
}

}  // namespace

void InstallMenuAccessibility() {
  // The static initialiser runs once, so repeated calls do not register the factory again.
  static const bool installed = [] {
    QAccessible::installFactory(ApplicationFactory);
    return true;
  }();
  (void)installed;
}

int ShowContextMenu(QWidget* owner, const Menu& menu, const QPoint& at) {
  QMenu popup(owner);
  popup.setObjectName("contextMenu");
  for (const MenuItem& item : menu) {
    QAction* action = popup.addAction(QString::fromStdString(item.text));
    action->setEnabled(item.enabled);
  }
  // exec blocks until an item is chosen or the menu is dismissed; one action is added per item, so
  // the action's position is the item's index.
  const QAction* chosen = popup.exec(at);
  const int index = chosen ? static_cast<int>(popup.actions().indexOf(chosen)) : kNoMenuItem;
  return index;
}

void OpenMenuOnKeys(QWidget* form, const std::function<void(const QPoint&)>& open) {
  for (const QKeySequence& key :
       {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)}) {
    auto* shortcut = new QShortcut(key, form);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, form, [form, open] {
      const QWidget* focus = form->focusWidget();
      const QWidget* at = focus ? focus : form;
      open(at->mapToGlobal(at->rect().center()));
    });
  }
}

}  // namespace tresoria
