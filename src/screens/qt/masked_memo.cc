/*
 * Registers an accessibility factory that wraps memos carrying the masked property in an interface
 * reporting them as read-only, focusable password text, whose value is the asterisks shown.
 */
#include "screens/qt/masked_memo.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QTextEdit>

namespace tresoria {
namespace {

class MaskedMemoAccessible : public QAccessibleWidget {
 public:
  explicit MaskedMemoAccessible(QTextEdit* memo)
      : QAccessibleWidget(memo, QAccessible::EditableText) {}

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.passwordEdit = true;
    s.readOnly = true;
    s.editable = false;
    s.focusable = true;
    return s;
  }

  // The display holds nothing but one asterisk per digit entered.
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return static_cast<QTextEdit*>(widget())->toPlainText();
    return QAccessibleWidget::text(t);
  }
};

QAccessibleInterface* MaskedMemoFactory(const QString& className, QObject* object) {
  // Every other object, including unmasked memos, falls through to the default accessible
  // interfaces.
  if (className != QLatin1String("QTextEdit") || !object->property("masked").toBool()) {
    return nullptr;
  }
  return new MaskedMemoAccessible(static_cast<QTextEdit*>(object));
}

}  // namespace

void InstallMaskedMemoAccessibility() {
  // Runs once per process, so repeat calls add no second factory.
  static const bool installed = [] {
    QAccessible::installFactory(MaskedMemoFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace tresoria
