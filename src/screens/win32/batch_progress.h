#ifndef TRESORIA_SCREENS_WIN32_BATCH_PROGRESS_H_
#define TRESORIA_SCREENS_WIN32_BATCH_PROGRESS_H_

#include <windows.h>

#include <cstddef>
#include <memory>

#include "screens/win32/cancel_box.h"
#include "store/vault/batch.h"

namespace tresoria {

// The store's progress callback for one batch: a CancelBox with the file at
// hand ("Adding 12 of 37: name") and one bar over every byte of the batch,
// brought up once the batch has run about a second, or at its first report
// when `atOnce`. The box goes when this object does. Before it is up no
// message is pumped, so nothing else can run meanwhile.
class BatchWork {
 public:
  BatchWork(bool adding, bool atOnce, HWND owner);
  BatchWork(const BatchWork&) = delete;
  BatchWork& operator=(const BatchWork&) = delete;

  BatchProgressFn Callback();

 private:
  bool Step(const BatchProgress& at);

  bool adding_;
  bool atOnce_;
  HWND owner_;
  ULONGLONG start_;
  ULONGLONG drawn_ = 0;
  size_t shownAt_ = static_cast<size_t>(-1);
  std::unique_ptr<CancelBox> box_;
};

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_WIN32_BATCH_PROGRESS_H_
