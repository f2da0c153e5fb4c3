#ifndef TRESORIA_APP_HANDLER_H_
#define TRESORIA_APP_HANDLER_H_

#include <functional>

namespace tresoria {

// Runs one screen handler. A failure ends it at the step where it is thrown
// and is reported, so no exception ever reaches the event loop: a cancelled
// operation with a notice, any other failure in the error box.
void RunHandler(const std::function<void()>& body);

}  // namespace tresoria

#endif  // TRESORIA_APP_HANDLER_H_
