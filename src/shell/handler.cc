#include "shell/handler.h"

#include <exception>

#include "shell/error_text.h"
#include "store/locking.h"

namespace tresoria {

void RunHandler(Boxes& boxes, const std::function<void()>& body) {
  try {
    body();
  } catch (const Cancelled&) {
    boxes.ShowNotice("Nothing was changed.", "Cancelled");
  } catch (const std::exception& e) {
    // Store failures and the toolkit's own errors (a list index out of
    // bounds) are told alike, as the class library's handler would.
    boxes.ShowError(ErrorBoxText(e.what()));
  }
}

}  // namespace tresoria
