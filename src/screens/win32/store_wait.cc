#include "screens/win32/store_wait.h"

#include <windows.h>

#include "screens/win32/cancel_box.h"
#include "store/base/progress.h"

namespace tresoria {

std::function<void(const std::function<bool()>&)> StoreWaitHook() {
  return [](const std::function<bool()>& tryTake) {
    CancelBox note(kStoreWaitClass,
                   L"Another Tresoria window is using the Vault.\r\nWaiting for it to finish...",
                   /*path=*/false, /*bar=*/false, GetActiveWindow());
    while (true) {
      // Messages are run in short slices so the Cancel key answers at once.
      const ULONGLONG start = GetTickCount64();
      while (GetTickCount64() - start < 50) {
        if (!note.Pump()) throw Cancelled();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
      }
      if (tryTake()) return;
    }
  };
}

}  // namespace tresoria
