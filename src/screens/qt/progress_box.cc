#include "screens/qt/progress_box.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/notice.h"

namespace tresoria {
namespace {

constexpr int kNameWidth = 320;

}  // namespace

ProgressBox::ProgressBox(const QString& fileName, QWidget* owner)
    : QDialog(owner),
      name_(new QLabel(this)),
      bar_(new QProgressBar(this)),
      cancel_(new QPushButton("Cancel", this)) {
  setObjectName("progress");
  setWindowTitle(kApplicationTitle);
  // A title bar without a close box: only Cancel ends the work early.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowModality(Qt::ApplicationModal);
  QFont f("MS Sans Serif");
  f.setPixelSize(11);
  setFont(f);

  name_->setObjectName("progressName");
  name_->setText(name_->fontMetrics().elidedText(fileName, Qt::ElideMiddle, kNameWidth));
  name_->setToolTip(fileName);
  name_->setAccessibleName(fileName);
  name_->setMinimumWidth(kNameWidth);
  bar_->setObjectName("progressBar");
  bar_->setAccessibleName("Progress");
  bar_->setRange(0, kSteps);
  bar_->setValue(0);
  cancel_->setObjectName("progressCancel");
  cancel_->setAccessibleName("Cancel");
  cancel_->setAutoDefault(false);
  cancel_->setDefault(false);
  connect(cancel_, &QPushButton::clicked, this, [this] {
    cancelled_ = true;
    cancel_->setEnabled(false);
  });

  auto* keys = new QHBoxLayout;
  keys->addStretch();
  keys->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(name_);
  layout->addWidget(bar_);
  layout->addLayout(keys);
  setFixedSize(sizeHint());
  cancel_->setFocus();
}

bool ProgressBox::Step(uint64_t done, uint64_t total) {
  const uint64_t steps = total == 0 ? kSteps : done * kSteps / total;
  bar_->setValue(static_cast<int>(steps));
  QCoreApplication::processEvents();
  return !cancelled_;
}

void ProgressBox::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      // QDialog would reject (close) on Esc; here it does nothing.
      event->accept();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter presses the focused key, as on the screens.
      if (cancel_->hasFocus() && !event->isAutoRepeat()) cancel_->click();
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void ProgressBox::closeEvent(QCloseEvent* event) { event->ignore(); }

LongWork::LongWork(QString fileName, QWidget* owner)
    : fileName_(std::move(fileName)), owner_(owner) {}

LongWork::~LongWork() = default;

ProgressFn LongWork::Callback() {
  return [this](uint64_t done, uint64_t total) {
    if (total < kLongWorkBytes) return true;
    if (!box_) {
      box_ = std::make_unique<ProgressBox>(fileName_, owner_);
      box_->show();
    }
    return box_->Step(done, total);
  };
}

}  // namespace tresoria
