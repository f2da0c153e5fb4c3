#include "shell/handler.h"

#include <exception>

#include "shell/error_text.h"
#include "store/base/progress.h"

namespace tresoria {

bool RunHandler(Boxes& boxes, const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (const Cancelled&) {
    boxes.ShowNotice("Nothing was changed.", "Cancelled");
  } catch (const std::exception& e) {
    // Store failures and any other error are told alike, as the class
    // library's handler would.
    boxes.ShowError(ErrorBoxText(e.what()));
  }
  return false;
}

}  // namespace tresoria
