#ifndef TRESORIA_SHELL_HANDLER_H_
#define TRESORIA_SHELL_HANDLER_H_

#include <functional>

#include "shell/boxes.h"

namespace tresoria {

// Runs one screen handler. A failure ends it at the step where it is thrown
// and is reported in `boxes`, so no exception ever reaches the event loop: a
// cancelled operation with a notice, any other failure in the error box.
// Returns whether the body ran to its end.
bool RunHandler(Boxes& boxes, const std::function<void()>& body);

}  // namespace tresoria

#endif  // TRESORIA_SHELL_HANDLER_H_
