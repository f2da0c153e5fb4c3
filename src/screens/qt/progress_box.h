#ifndef TRESORIA_SCREENS_QT_PROGRESS_BOX_H_
#define TRESORIA_SCREENS_QT_PROGRESS_BOX_H_

#include <QString>
#include <cstdint>
#include <memory>

#include "screens/qt/cancel_box.h"
#include "store/base/progress.h"
#include "store/vault/locking.h"

class QLabel;
class QProgressBar;

namespace tresoria {

// The box shown while a large file is locked or unlocked: the file's name, a
// bar and a Cancel key, which alone cancels (see CancelBox).
class ProgressBox : public CancelBox {
  Q_OBJECT

 public:
  // The bar's range: fine enough to move for each block of a large file.
  static constexpr int kSteps = 1000;

  ProgressBox(const QString& fileName, QWidget* owner);

  // Shows how far the work is and lets the box repaint and take the Cancel
  // key. False once Cancel has been pressed.
  bool Step(uint64_t done, uint64_t total);

 private:
  QLabel* name_;
  QProgressBar* bar_;
};

// The store's progress callback for one handler's work on one file: the
// first report on a file of kLongWorkBytes or more brings up a ProgressBox,
// and the box goes when this object does. Small files see no box and no
// event is processed during their work.
class LongWork {
 public:
  LongWork(QString fileName, QWidget* owner);
  ~LongWork();
  LongWork(const LongWork&) = delete;
  LongWork& operator=(const LongWork&) = delete;

  ProgressFn Callback();

 private:
  QString fileName_;
  QWidget* owner_;
  std::unique_ptr<ProgressBox> box_;
};

// Runs `work(progress)` and takes the box down before returning, so the
// handler's notices come after it has gone.
template <typename Work>
auto WithProgress(const QString& fileName, QWidget* owner, Work work) {
  LongWork progress(fileName, owner);
  return work(progress.Callback());
}

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_QT_PROGRESS_BOX_H_
