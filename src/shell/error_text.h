#ifndef TRESORIA_SHELL_ERROR_TEXT_H_
#define TRESORIA_SHELL_ERROR_TEXT_H_

#include <string>

namespace tresoria {

// The error box's text: the message with a full stop added when it is not
// empty and its last character sorts after ".".
std::string ErrorBoxText(const std::string& message);

}  // namespace tresoria

#endif  // TRESORIA_SHELL_ERROR_TEXT_H_
