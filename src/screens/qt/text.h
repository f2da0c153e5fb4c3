#ifndef TRESORIA_SCREENS_QT_TEXT_H_
#define TRESORIA_SCREENS_QT_TEXT_H_

#include <QString>
#include <string>

class QTextEdit;

namespace tresoria {

// The store keeps byte strings as file names are: UTF-8 where they are text.
// FromStore shows bytes that are not UTF-8 as U+FFFD.
std::string ToStore(const QString& text);
QString FromStore(const std::string& text);

// A memo's text with CR LF line ends, as the store's texts carry them.
std::string MemoText(const QTextEdit* memo);
void SetMemoText(QTextEdit* memo, const std::string& text);

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_QT_TEXT_H_
