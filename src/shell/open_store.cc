#include "shell/open_store.h"

#include <exception>
#include <memory>

#include "shell/error_text.h"
#include "shell/handler.h"
#include "store/files/scramble.h"
#include "store/hold/sweep.h"
#include "store/index/vault_record.h"

namespace tresoria {

bool OpenStore(StoreContext& store, Boxes& boxes, const std::function<void()>& takeOver,
               const std::function<void()>& withStore) {
  std::unique_ptr<StoreGuard> held;
  try {
    // Every screen would fail on a refused folder, one box each: it is told
    // once, before anything waits for it. The folder is prepared here, once
    // for the whole run.
    PrepareStoreDir(store);
    held = std::make_unique<StoreGuard>(store);
  } catch (const Cancelled&) {
    return false;
  } catch (const std::exception& e) {
    boxes.ShowError(ErrorBoxText(e.what()));
    return false;
  }
  if (takeOver && !RunHandler(boxes, takeOver)) return false;
  RunHandler(boxes, [&] { SweepStoreDir(store); });
  // After the sweep, which may have put a file back as it was.
  RunHandler(boxes, [&] { BringRecordInStep(store); });
  withStore();
  return true;
}

}  // namespace tresoria
