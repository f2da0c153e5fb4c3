/*
 * Converts between Qt strings and the store's UTF-8 byte strings; for memos it turns LF into CR LF
 * going out and back into LF coming in.
 */
#include "screens/qt/text.h"

#include <QTextEdit>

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
  // After the CR LF pairs are done, lone CRs also become line breaks.
  plain.replace('\r', '\n');
  // setPlainText would drop the alignment the design gave the memo.
  const QTextOption option = memo->document()->defaultTextOption();
  memo->setPlainText(plain);
  memo->document()->setDefaultTextOption(option);
}

}  // namespace tresoria
