/*
 * Builds the progress box on CancelBox and the LongWork adapter that hands the store a callback;
 * the callback opens the box on the first report for a large file, and each report then moves the
 * bar and pumps events so Cancel can stop the work.
 */
#include "screens/qt/progress_box.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tresoria {
namespace {

constexpr int kNameWidth = 320;

}  // namespace

ProgressBox::ProgressBox(const QString& fileName, QWidget* owner)
    : CancelBox(owner, "progress", "progressCancel"),
      name_(new QLabel(this)),
      bar_(new QProgressBar(this)) {
  name_->setObjectName("progressName");
  name_->setText(name_->fontMetrics().elidedText(fileName, Qt::ElideMiddle, kNameWidth));
  name_->setToolTip(fileName);
  name_->setAccessibleName(fileName);
  name_->setMinimumWidth(kNameWidth);
  bar_->setObjectName("progressBar");
  bar_->setAccessibleName("Progress");
  bar_->setRange(0, kSteps);
  bar_->setValue(0);

  auto* layout = new QVBoxLayout;
  layout->addWidget(name_);
  layout->addWidget(bar_);
  Finish(layout);
}

bool ProgressBox::Step(uint64_t done, uint64_t total) {
  // The bar value is done scaled to kSteps, e.g. 250 of 1000 bytes gives 250; a zero total shows a
  // full bar instead of dividing by zero.
  const uint64_t steps = total == 0 ? kSteps : done * kSteps / total;
  bar_->setValue(static_cast<int>(steps));
  return Pump();
}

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
