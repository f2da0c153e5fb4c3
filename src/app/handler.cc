#include "app/handler.h"

#include <exception>

#include "app/notice.h"
#include "store/io_error.h"
#include "store/locking.h"

namespace tresoria {

void RunHandler(const std::function<void()>& body) {
  try {
    body();
  } catch (const Cancelled&) {
    ShowNotice("Nothing was changed.", "Cancelled");
  } catch (const std::exception& e) {
    // Store failures and the toolkit's own errors (a list index out of
    // bounds) are told alike, as the class library's handler would.
    ShowErrorBox(QString::fromLocal8Bit(ErrorBoxText(e.what())));
  }
}

}  // namespace tresoria
