#ifndef TRESORIA_SCREENS_QT_SECRET_BOX_H_
#define TRESORIA_SCREENS_QT_SECRET_BOX_H_

#include <QWidget>

#include "store/seal/secret.h"

class QTimer;

namespace tresoria {

// The box a secret is typed into or shown in (a new code, the recovery key),
// drawn as the toolkit's edit box is, same frame, margins and font. Its text
// lives only in a Secret from the first key press: no undo history, no
// selection (so nothing goes to the primary selection), no input method,
// and each character is drawn on its own, so no string of the whole text is
// ever made. A masked box shows one asterisk per character and never copies;
// a plain one copies its whole text with the copy keys, and the clipboard is
// cleared again after kClipboardHoldMs unless something else was copied.
class SecretBox : public QWidget {
  Q_OBJECT
  Q_PROPERTY(bool masked READ masked WRITE setMasked)
  Q_PROPERTY(bool readOnly READ readOnly WRITE setReadOnly)

 public:
  // The most bytes a box takes; typing beyond it does nothing.
  static constexpr size_t kRoom = 256;
  static constexpr int kClipboardHoldMs = 60 * 1000;

  explicit SecretBox(QWidget* parent = nullptr);

  bool masked() const { return masked_; }
  void setMasked(bool on);
  bool readOnly() const { return readOnly_; }
  void setReadOnly(bool on);

  // A copy of the text, guarded as the box's own.
  Secret Text() const { return Secret(text_.View()); }
  // The text's length in characters.
  int Length() const;
  // Replaces the text (wiping the old); the cursor goes to its end.
  void SetText(const Secret& text);
  // Wipes the text.
  void Clear();

  // Test seam: how long a copy stays on the clipboard (kClipboardHoldMs in
  // the program).
  static void SetClipboardHold(int ms);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

 private:
  void Insert(const QString& typed);
  void CopyToClipboard();
  // The byte where the character before or after `at` starts.
  size_t Before(size_t at) const;
  size_t After(size_t at) const;

  Secret text_;
  size_t cursor_ = 0;  // a byte offset at a character's start
  bool masked_ = false;
  bool readOnly_ = false;
};

}  // namespace tresoria

using tresoria::SecretBox;

#endif  // TRESORIA_SCREENS_QT_SECRET_BOX_H_
