/*
 * Turns a failure message into the error box's text.
 */
#include "shell/error_text.h"

namespace tresoria {

std::string ErrorBoxText(const std::string& message) {
  // The byte is compared as unsigned, so a message ending in a multi-byte UTF-8 character also
  // gets the stop.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
    return message + ".";
  }
  return message;
}

}  // namespace tresoria
