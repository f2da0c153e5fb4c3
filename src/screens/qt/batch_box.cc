/*
 * Builds the modal box that asks what to do with many files at once, and shows it through
 * AskBatch. The constructor turns a BatchBox into a label and a row of buttons, one per key in the
 * box's order. Each button stores its key in choice_ before closing the dialog, so Choice() reads
 * the pressed key once exec() returns. A box closed any other way keeps the initial kCancel. Enter
 * is handled in keyPressEvent rather than by a default button, so it presses only the focused key.
 */
#include "screens/qt/batch_box.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "screens/qt/text.h"

namespace tresoria {
namespace {

// A long name is cut in its middle to this width; the label's accessible
// description keeps every line whole.
constexpr int kLineWidth = 440;

}  // namespace

// kCancel, and any value not listed, comes out as "batchCancel".
const char* BatchBoxDialog::KeyName(BatchChoice key) {
  switch (key) {
    case BatchChoice::kAdd:
      return "batchAdd";
    case BatchChoice::kTakeOut:
      return "batchTakeOut";
    case BatchChoice::kRemove:
      return "batchRemove";
    case BatchChoice::kCancel:
      break;
  }
  return "batchCancel";
}

BatchBoxDialog::BatchBoxDialog(const BatchBox& box, QWidget* owner) : QDialog(owner) {
  setObjectName("batchBox");
  const QString caption = FromStore(box.caption);
  setWindowTitle(caption);
  setAccessibleName(caption);
  setWindowModality(Qt::ApplicationModal);
  QFont f("MS Sans Serif");
  f.setPixelSize(11);
  setFont(f);

  auto* text = new QLabel(this);
  text->setObjectName("batchText");
  text->setTextFormat(Qt::PlainText);
  // The box's text joins its lines with "\r\n", so "a\r\nb" splits back into two lines, each
  // elided on its own.
  const QStringList lines = FromStore(box.text).split("\r\n");
  QStringList shown;
  for (const QString& line : lines) {
    // ElideMiddle keeps both the start and the end of a long path, measured in this label's font
    // against 440 pixels.
    shown << text->fontMetrics().elidedText(line, Qt::ElideMiddle, kLineWidth);
  }
  text->setText(shown.join('\n'));
  text->setAccessibleName(caption);
  // The elided text would lose parts of names, so the whole lines go to the accessible
  // description.
  text->setAccessibleDescription(lines.join('\n'));

  auto* keys = new QHBoxLayout;
  keys->addStretch();
  for (const BatchChoice key : box.keys) {
    auto* button = new QPushButton(BatchKeyText(key), this);
    button->setObjectName(KeyName(key));
    button->setAccessibleName(BatchKeyText(key));
    // With no default or auto-default button, QDialog cannot press a key on Enter by itself;
    // keyPressEvent presses only the focused one.
    button->setAutoDefault(false);
    button->setDefault(false);
    connect(button, &QPushButton::clicked, this, [this, key] {
      choice_ = key;
      // choice_ is set before done(), so AskBatch reads it after exec() returns; Cancel ends as
      // Rejected and every other key as Accepted.
      done(key == BatchChoice::kCancel ? Rejected : Accepted);
    });
    keys->addWidget(button);
  }
  auto* layout = new QVBoxLayout;
  layout->addWidget(text);
  layout->addLayout(keys);
  setLayout(layout);
  // The size is fixed from the finished layout, so the elided lines set the box's width.
  setFixedSize(sizeHint());
  // The first key holds the focus, as a key the user can read before pressing.
  if (auto* first = findChild<QPushButton*>(KeyName(box.keys.front()))) first->setFocus();
}

void BatchBoxDialog::keyPressEvent(QKeyEvent* event) {
  // The event is accepted even when no button has the focus, so QDialog's own Enter handling never
  // runs. Auto-repeats are ignored, so a held Enter presses a key only once.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (auto* button = qobject_cast<QPushButton*>(focusWidget());
        button && !event->isAutoRepeat()) {
      button->click();
    }
    event->accept();
    return;
  }
  // Other keys, Esc among them, go to QDialog; Esc rejects without a click, so Choice() stays
  // kCancel.
  QDialog::keyPressEvent(event);
}

BatchChoice AskBatch(const BatchBox& box, QWidget* owner) {
  BatchBoxDialog dialog(box, owner);
  dialog.exec();
  return dialog.Choice();
}

}  // namespace tresoria
