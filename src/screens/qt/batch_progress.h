#ifndef TRESORIA_SCREENS_QT_BATCH_PROGRESS_H_
#define TRESORIA_SCREENS_QT_BATCH_PROGRESS_H_

#include <QElapsedTimer>
#include <memory>

#include "screens/qt/cancel_box.h"
#include "store/vault/batch.h"

class QLabel;
class QProgressBar;

namespace tresoria {

// The one box of a batch: "Adding 12 of 37: name", a bar over every byte of
// the batch and a Cancel key, which alone cancels (see CancelBox).
class BatchProgressBox : public CancelBox {
  Q_OBJECT

 public:
  static constexpr int kSteps = 1000;

  BatchProgressBox(bool adding, QWidget* owner);

  // Shows where the batch stands and lets the box take the Cancel key.
  // False once Cancel has been pressed.
  bool Step(const BatchProgress& at);

 private:
  bool adding_;
  QLabel* line_;
  QProgressBar* bar_;
  size_t shownAt_ = SIZE_MAX;
};

// The store's progress callback over a batch: the box comes up once the
// batch has run about a second, or at the first report when `atOnce`, and
// goes when this object does. Before that no event is processed.
class BatchWork {
 public:
  BatchWork(bool adding, bool atOnce, QWidget* owner);
  ~BatchWork();
  BatchWork(const BatchWork&) = delete;
  BatchWork& operator=(const BatchWork&) = delete;

  BatchProgressFn Callback();

  // How long a batch runs before its box comes up, and how often the box
  // then repaints and looks for its Cancel key: at every report it would
  // cost a batch of small files much of its speed.
  static constexpr int kShowAfterMs = 1000;
  static constexpr int kPumpEveryMs = 25;
  // Test seam: those two times instead (0: at once, at every report); a
  // negative value restores its constant.
  static void SetTimesForTests(int showAfterMs, int pumpEveryMs);

 private:
  bool Report(const BatchProgress& at);

  bool adding_;
  bool atOnce_;
  QWidget* owner_;
  QElapsedTimer running_;
  QElapsedTimer sincePump_;
  std::unique_ptr<BatchProgressBox> box_;
};

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_QT_BATCH_PROGRESS_H_
