#include "screens/qt/text.h"

#include <QLineEdit>
#include <QTextEdit>
#include <algorithm>

namespace tresoria {

std::string ToStore(const QString& text) { return text.toUtf8().toStdString(); }

QString FromStore(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string MemoText(const QTextEdit* memo) {
  QString text = memo->toPlainText();
  text.replace('\n', "\r\n");
  return ToStore(text);
}

void SetMemoText(QTextEdit* memo, const std::string& text) {
  QString plain = FromStore(text);
  plain.replace("\r\n", "\n");
  plain.replace('\r', '\n');
  // setPlainText would drop the alignment the design gave the memo.
  const QTextOption option = memo->document()->defaultTextOption();
  memo->setPlainText(plain);
  memo->document()->setDefaultTextOption(option);
}

Secret SecretText(const QLineEdit* edit) {
  QByteArray utf8 = edit->text().toUtf8();
  return Secret::Take(std::span<char>(utf8.data(), static_cast<size_t>(utf8.size())));
}

QString ShownSecret(const Secret& secret) {
  const std::string_view text = secret.View();
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void WipeEdit(QLineEdit* edit) {
  const QString held = edit->text();
  auto* chars = const_cast<QChar*>(held.constData());
  std::fill(chars, chars + held.size(), QChar(u'0'));
  edit->clear();
}

}  // namespace tresoria
