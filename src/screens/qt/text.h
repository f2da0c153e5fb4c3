#ifndef TRESORIA_SCREENS_QT_TEXT_H_
#define TRESORIA_SCREENS_QT_TEXT_H_

#include <QString>
#include <string>

#include "store/seal/secret.h"

class QLineEdit;
class QTextEdit;

namespace tresoria {

// The store keeps byte strings as file names are: UTF-8 where they are text.
// FromStore shows bytes that are not UTF-8 as U+FFFD.
std::string ToStore(const QString& text);
QString FromStore(const std::string& text);

// A memo's text with CR LF line ends, as the store's texts carry them.
std::string MemoText(const QTextEdit* memo);
void SetMemoText(QTextEdit* memo, const std::string& text);

// Overwrites the characters an edit box holds where they stand (its text is
// shared with the copy text() returns), then empties it: a code or a key
// must not stay behind in freed memory.
void WipeEdit(QLineEdit* edit);

// An edit box's text taken straight into a Secret, the UTF-8 copy made on
// the way wiped; the box keeps its own until WipeEdit.
Secret SecretText(const QLineEdit* edit);
// A secret's text for a box to show; the box's copy is WipeEdit's to wipe.
QString ShownSecret(const Secret& secret);

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_QT_TEXT_H_
