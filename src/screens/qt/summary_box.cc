/*
 * Shows a batch summary as a non-modal dialog with a fixed-size scrolling list, waiting in a local
 * event loop until the dialog closes. An empty list becomes a plain notice, and the recorder can
 * take the text instead.
 */
#include "screens/qt/summary_box.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/notice.h"

namespace tresoria {
namespace {

constexpr int kListWidth = 440;
constexpr int kListLines = 10;

}  // namespace

void ShowSummary(const QString& caption, const QString& head, const QStringList& lines) {
  if (lines.isEmpty()) {
    ShowNotice(head, caption);
    return;
  }
  // When the recorder takes the box, nothing is shown.
  if (RecordInstead({BoxKind::Notice, (QStringList{head} + lines).join('\n'), caption})) return;
  // Joined to a modal screen's family, and not modal itself, as a notice is.
  QDialog box(QApplication::activeModalWidget());
  box.setObjectName("summary");
  box.setWindowTitle(caption);
  box.setAccessibleName(caption);
  box.setWindowModality(Qt::NonModal);
  QFont f("MS Sans Serif");
  f.setPixelSize(11);
  box.setFont(f);
  auto* text = new QLabel(head, &box);
  text->setObjectName("summaryHead");
  text->setTextFormat(Qt::PlainText);
  auto* list = new QListWidget(&box);
  list->setObjectName("summaryList");
  list->setAccessibleName(head);
  list->setUniformItemSizes(true);
  list->addItems(lines);
  // Whole lines only, so that the last one shown is not cut.
  list->setFixedSize(kListWidth, list->sizeHintForRow(0) * kListLines + 2 * list->frameWidth());
  auto* ok = new QPushButton("OK", &box);
  ok->setObjectName("summaryOk");
  ok->setAccessibleName("OK");
  QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
  auto* keys = new QHBoxLayout;
  keys->addStretch();
  keys->addWidget(ok);
  auto* layout = new QVBoxLayout(&box);
  layout->addWidget(text);
  layout->addWidget(list);
  layout->addLayout(keys);
  box.setFixedSize(box.sizeHint());
  ok->setFocus();
  QEventLoop loop;
  // The local loop returns only when the box is finished, while other windows still take input.
  QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
  box.show();
  loop.exec();
}

}  // namespace tresoria
