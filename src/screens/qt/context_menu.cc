#include "screens/qt/context_menu.h"

#include <QMenu>
#include <QShortcut>
#include <QWidget>

namespace tresoria {

int ShowContextMenu(QWidget* owner, const Menu& menu, const QPoint& at) {
  QMenu popup(owner);
  popup.setObjectName("contextMenu");
  for (const MenuItem& item : menu) {
    QAction* action = popup.addAction(QString::fromStdString(item.text));
    action->setEnabled(item.enabled);
  }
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
