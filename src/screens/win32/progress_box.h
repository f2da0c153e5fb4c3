#ifndef TRESORIA_SCREENS_WIN32_PROGRESS_BOX_H_
#define TRESORIA_SCREENS_WIN32_PROGRESS_BOX_H_

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "screens/win32/cancel_box.h"
#include "store/base/progress.h"
#include "store/vault/locking.h"

namespace tresoria {

// The store's progress callback for one handler's work on one file: the
// first report on a file of kLongWorkBytes or more brings up a CancelBox
// with the file's name and a bar; the box goes when this object does. Small
// files see no box and no message is pumped during their work.
class LongWork {
 public:
  LongWork(std::wstring fileName, HWND owner);
  LongWork(const LongWork&) = delete;
  LongWork& operator=(const LongWork&) = delete;

  ProgressFn Callback();

 private:
  bool Step(uint64_t done, uint64_t total);

  std::wstring fileName_;
  HWND owner_;
  std::unique_ptr<CancelBox> box_;
};

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_WIN32_PROGRESS_BOX_H_
