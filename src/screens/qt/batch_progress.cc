/*
 * Shows a batch's progress in Qt. BatchWork hands the store a callback that does nothing until
 * showAfterMs has passed since construction, unless atOnce is set. After that it creates one
 * BatchProgressBox and calls its Step at most once per pumpEveryMs. Step sets the line whenever
 * the file being worked on changes, moves the bar, and returns Pump()'s answer, which is false
 * once Cancel is pressed. Reports that are skipped return true, so the batch goes on.
 */
#include "screens/qt/batch_progress.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>

#include "screens/inside_screen.h"
#include "screens/qt/text.h"

namespace tresoria {
namespace {

constexpr int kLineWidth = 360;
// These are file-scope values shared by every BatchWork; SetTimesForTests changes them for all
// later reports.
int showAfterMs = BatchWork::kShowAfterMs;
int pumpEveryMs = BatchWork::kPumpEveryMs;

}  // namespace

BatchProgressBox::BatchProgressBox(bool adding, QWidget* owner)
    : CancelBox(owner, "batchProgress", "batchProgressCancel"),
      adding_(adding),
      line_(new QLabel(this)),
      bar_(new QProgressBar(this)) {
  line_->setObjectName("batchProgressLine");
  line_->setTextFormat(Qt::PlainText);
  line_->setMinimumWidth(kLineWidth);
  bar_->setObjectName("batchProgressBar");
  bar_->setAccessibleName("Progress");
  bar_->setRange(0, kSteps);
  bar_->setValue(0);
  auto* layout = new QVBoxLayout;
  layout->addWidget(line_);
  layout->addWidget(bar_);
  Finish(layout);
}

bool BatchProgressBox::Step(const BatchProgress& at) {
  // shownAt_ starts at SIZE_MAX, so the first Step always sets the line.
  if (at.at != shownAt_) {
    shownAt_ = at.at;
    const QString line = FromStore(BatchProgressText(adding_, at));
    line_->setText(line_->fontMetrics().elidedText(line, Qt::ElideMiddle, kLineWidth));
    line_->setAccessibleName(line);
  }
  // Without byte totals the bar counts files: at 3 of 4 it shows 750 of 1000. With totals, 250
  // bytes done of 1000 gives 250. max(count, 1) keeps an empty batch from dividing by zero.
  const uint64_t steps = at.totalBytes == 0
                             ? uint64_t{kSteps} * at.at / std::max<size_t>(at.count, 1)
                             : at.doneBytes * kSteps / at.totalBytes;
  bar_->setValue(static_cast<int>(steps));
  return Pump();
}

BatchWork::BatchWork(bool adding, bool atOnce, QWidget* owner)
    : adding_(adding), atOnce_(atOnce), owner_(owner) {
  running_.start();
}

BatchWork::~BatchWork() = default;

void BatchWork::SetTimesForTests(int showAfter, int pumpEvery) {
  showAfterMs = showAfter < 0 ? kShowAfterMs : showAfter;
  pumpEveryMs = pumpEvery < 0 ? kPumpEveryMs : pumpEvery;
}

BatchProgressFn BatchWork::Callback() {
  // The lambda holds this, so the callback must not be used after its BatchWork is gone.
  return [this](const BatchProgress& at) { return Report(at); };
}

bool BatchWork::Report(const BatchProgress& at) {
  if (!box_) {
    // Until the box exists, no events are processed and Cancel cannot be pressed.
    if (!atOnce_ && running_.elapsed() < showAfterMs) return true;
    box_ = std::make_unique<BatchProgressBox>(adding_, owner_);
    box_->show();
  } else if (sincePump_.isValid() && sincePump_.elapsed() < pumpEveryMs) {
    return true;
  }
  sincePump_.start();
  return box_->Step(at);
}

}  // namespace tresoria
