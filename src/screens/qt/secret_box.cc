/*
 * Edits and draws a one-line text kept in a Secret as UTF-8 bytes, with cursor_ always at a
 * character's first byte. Keys go through Insert, Before, After and the Secret's Erase. paintEvent
 * walks the bytes with After, drawing each character or asterisk on its own and placing the caret
 * where a character ends at cursor_. Copying hands a SecretMime to the clipboard, and a timer
 * takes it back later. The first box built installs the accessibility factory.
 */
#include "screens/qt/secret_box.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionFrame>
#include <QTimer>

namespace tresoria {
namespace {

// The edit box's own margins around its text.
constexpr int kHorizontalMargin = 2;
constexpr int kVerticalMargin = 1;

// One hold time serves every box in the process: it starts at kClipboardHoldMs, and
// SetClipboardHold changes it for copies made after the call.
int& ClipboardHold() {
  static int ms = SecretBox::kClipboardHoldMs;
  return ms;
}

// UTF-8 continuation bytes are 10xxxxxx: 0xA9 & 0xC0 is 0x80, so 0xA9 is one, while a lead byte
// such as 0xC3 gives 0xC0.
bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The character starting at `at` in UTF-8, as one or two UTF-16 units in a
// short string of its own (ill-formed bytes show as U+FFFD).
QString CharAt(const Secret& text, size_t at, size_t end) {
  const auto* bytes = reinterpret_cast<const char*>(text.data());
  return QString::fromUtf8(bytes + at, static_cast<qsizetype>(end - at));
}

// The clipboard's copy of a box's text, in guarded memory until the
// clipboard lets it go; each program that pastes gets its own copy.
class SecretMime : public QMimeData {
 public:
  explicit SecretMime(Secret text) : text_(std::move(text)) {}
  QStringList formats() const override {
    return {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain")};
  }

 protected:
  // Any text/plain type gets a new QString decoded from the guarded bytes at each request; other
  // types get an empty value.
  QVariant retrieveData(const QString& mimeType, QMetaType) const override {
    if (!mimeType.startsWith(QLatin1String("text/plain"))) return {};
    const std::string_view view = text_.View();
    return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
  }

 private:
  Secret text_;
};

// A screen reader hears a masked box as a password field of asterisks, and
// a plain one's text only when it asks for it.
class SecretBoxAccessible : public QAccessibleWidget {
 public:
  explicit SecretBoxAccessible(SecretBox* box)
      : QAccessibleWidget(box, QAccessible::EditableText) {}

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    const auto* box = static_cast<SecretBox*>(widget());
    s.passwordEdit = box->masked();
    s.readOnly = box->readOnly();
    s.editable = !box->readOnly();
    s.focusable = true;
    return s;
  }

  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Value) return QAccessibleWidget::text(t);
    const auto* box = static_cast<SecretBox*>(widget());
    // One asterisk per character, as counted by Length, so the reader learns the length but not
    // the bytes.
    if (box->masked()) return QString(box->Length(), QChar(u'*'));
    const Secret text = box->Text();
    return QString::fromUtf8(text.View().data(), static_cast<qsizetype>(text.size()));
  }
};

QAccessibleInterface* SecretBoxFactory(const QString& className, QObject* object) {
  if (className != QLatin1String("tresoria::SecretBox")) return nullptr;
  return new SecretBoxAccessible(static_cast<SecretBox*>(object));
}

}  // namespace

SecretBox::SecretBox(QWidget* parent) : QWidget(parent), text_(Secret::WithRoom(kRoom)) {
  // A function-local static runs the lambda once per process, however many boxes are built.
  static const bool installed = [] {
    QAccessible::installFactory(SecretBoxFactory);
    return true;
  }();
  (void)installed;
  setFocusPolicy(Qt::StrongFocus);
  // No input method composes text here, and with key compression off each key press comes in its
  // own event instead of being merged with others.
  setAttribute(Qt::WA_InputMethodEnabled, false);
  setAttribute(Qt::WA_KeyCompression, false);
  setCursor(Qt::IBeamCursor);
  setBackgroundRole(QPalette::Base);
}

void SecretBox::setMasked(bool on) {
  masked_ = on;
  update();
}

void SecretBox::setReadOnly(bool on) {
  readOnly_ = on;
  update();
}

int SecretBox::Length() const {
  int n = 0;
  // Counts the bytes that start a character: "aé" is 61 C3 A9, of which A9 continues, giving 2.
  for (size_t i = 0; i < text_.size(); ++i) n += IsContinuation(text_.data()[i]) ? 0 : 1;
  return n;
}

void SecretBox::SetText(const Secret& text) {
  // The old bytes are wiped first; then at most kRoom bytes of the new text go in, and the cursor
  // sits after them.
  text_.Clear();
  text_.Insert(0, text.View().substr(0, kRoom));
  cursor_ = text_.size();
  while (cursor_ > 0 && cursor_ < text_.size() && IsContinuation(text_.data()[cursor_])) --cursor_;
  update();
}

void SecretBox::Clear() {
  text_.Clear();
  cursor_ = 0;
  update();
}

void SecretBox::SetClipboardHold(int ms) { ClipboardHold() = ms; }

QSize SecretBox::sizeHint() const {
  // Seventeen 'x' widths plus margins: with a 6 px 'x' and a 13 px font this gives 6*17+4 = 106
  // wide by 13+2+4 = 19 high.
  const QFontMetrics fm = fontMetrics();
  return {fm.horizontalAdvance(QLatin1Char('x')) * 17 + 2 * kHorizontalMargin,
          fm.height() + 2 * kVerticalMargin + 4};
}

size_t SecretBox::Before(size_t at) const {
  // Steps back one byte, then back over continuation bytes: in 61 C3 A9, Before(3) moves to A9,
  // then stops on C3 and gives 1. After(1) passes A9 and gives 3, and at the end After gives the
  // end itself.
  if (at == 0) return 0;
  --at;
  while (at > 0 && IsContinuation(text_.data()[at])) --at;
  return at;
}

size_t SecretBox::After(size_t at) const {
  if (at >= text_.size()) return text_.size();
  ++at;
  while (at < text_.size() && IsContinuation(text_.data()[at])) ++at;
  return at;
}

void SecretBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QStyleOptionFrame panel;
  panel.initFrom(this);
  panel.rect = rect();
  panel.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, this);
  panel.midLineWidth = 0;
  panel.state |= QStyle::State_Sunken;
  if (readOnly_) panel.state |= QStyle::State_ReadOnly;
  panel.features = QStyleOptionFrame::None;
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &p, this);

  const QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
  const QFontMetricsF fm(font());
  const qreal top = r.y() + (r.height() - fm.height() + 1) / 2;
  qreal x = r.x() + kHorizontalMargin;
  const qreal baseline = top + fm.ascent();
  p.setClipRect(r);
  p.setPen(palette().color(QPalette::Text));
  qreal cursorX = x;
  const QChar star(u'*');
  for (size_t at = 0; at < text_.size();) {
    const size_t end = After(at);
    // One character at a time: the whole text never stands in one string.
    const QString shown = masked_ ? QString(star) : CharAt(text_, at, end);
    p.drawText(QPointF(x, baseline), shown);
    x += fm.horizontalAdvance(shown);
    at = end;
    // cursor_ always starts a character, so it matches the end of the character before it, and the
    // caret lands after that character's drawn width.
    if (at == cursor_) cursorX = x;
  }
  if (hasFocus() && !readOnly_) p.fillRect(QRectF(cursorX, top, 1, fm.height()), p.pen().color());
}

void SecretBox::Insert(const QString& typed) {
  for (QChar c : typed) {
    // Surrogates (characters beyond U+FFFF), control characters and DEL are skipped, so every kept
    // unit fits in three UTF-8 bytes.
    if (c.isSurrogate() || c.unicode() < 0x20 || c.unicode() == 0x7F) continue;
    char utf8[4];
    const char16_t unit = c.unicode();
    size_t n = 0;
    if (unit < 0x80) {
      utf8[n++] = static_cast<char>(unit);
    } else if (unit < 0x800) {
      // For é, U+00E9: 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
      utf8[n++] = static_cast<char>(0xC0 | (unit >> 6));
      utf8[n++] = static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      utf8[n++] = static_cast<char>(0xE0 | (unit >> 12));
      utf8[n++] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      utf8[n++] = static_cast<char>(0x80 | (unit & 0x3F));
    }
    // The cursor moves on only when the Secret's Insert reports success.
    if (text_.Insert(cursor_, std::string_view(utf8, n))) cursor_ += n;
    std::fill(utf8, utf8 + sizeof utf8, '\0');
  }
}

void SecretBox::keyPressEvent(QKeyEvent* event) {
  // This is checked before the read-only test, so a read-only plain box still copies; a masked box
  // swallows the copy keys.
  if (event->matches(QKeySequence::Copy)) {
    if (!masked_) CopyToClipboard();
    return;
  }
  if (!readOnly_ && event->matches(QKeySequence::Paste)) {
    QString pasted = QGuiApplication::clipboard()->text();
    // The local copy is overwritten afterwards only when it is not shared, so the clipboard's own
    // buffer is never written.
    Insert(pasted);
    // Our own copy is wiped; the clipboard's stays the clipboard's.
    if (pasted.isDetached()) std::fill(pasted.data(), pasted.data() + pasted.size(), QChar(u'0'));
    update();
    return;
  }
  switch (event->key()) {
    case Qt::Key_Left:
      cursor_ = Before(cursor_);
      break;
    case Qt::Key_Right:
      cursor_ = After(cursor_);
      break;
    case Qt::Key_Home:
      cursor_ = 0;
      break;
    case Qt::Key_End:
      cursor_ = text_.size();
      break;
    case Qt::Key_Backspace:
      if (readOnly_ || cursor_ == 0) break;
      {
        const size_t from = Before(cursor_);
        text_.Erase(from, cursor_ - from);
        cursor_ = from;
      }
      break;
    case Qt::Key_Delete:
      if (!readOnly_) text_.Erase(cursor_, After(cursor_) - cursor_);
      break;
    default: {
      // Enter, Esc and Tab are the screen's; so is any key with Ctrl or Alt.
      const Qt::KeyboardModifiers mods =
          event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
      // An ignored key goes on to the parent widget.
      if (readOnly_ || mods || event->text().isEmpty() || event->text().at(0).unicode() < 0x20) {
        event->ignore();
        return;
      }
      Insert(event->text());
    }
  }
  update();
}

void SecretBox::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  QWidget::mousePressEvent(event);
}

void SecretBox::focusInEvent(QFocusEvent* event) {
  update();
  QWidget::focusInEvent(event);
}

void SecretBox::focusOutEvent(QFocusEvent* event) {
  update();
  QWidget::focusOutEvent(event);
}

// No input method sees what is typed here.
QVariant SecretBox::inputMethodQuery(Qt::InputMethodQuery query) const {
  if (query == Qt::ImEnabled) return false;
  if (query == Qt::ImHints) return int(Qt::ImhHiddenText | Qt::ImhSensitiveData);
  return QWidget::inputMethodQuery(query);
}

void SecretBox::CopyToClipboard() {
  if (text_.empty()) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  // The clipboard takes ownership of the data; the QPointer turns null if the clipboard deletes it
  // when a later copy replaces it.
  QPointer<QMimeData> copied = new SecretMime(Text());
  clipboard->setMimeData(copied);
  // Taken back after a while, unless something else was copied meanwhile.
  QTimer::singleShot(ClipboardHold(), clipboard, [clipboard, copied] {
    // The clipboard is cleared only if our data is still on it, and with the clipboard as the
    // timer's context, the call is dropped if the clipboard goes first.
    if (copied && clipboard->mimeData() == copied) clipboard->clear();
  });
}

}  // namespace tresoria
