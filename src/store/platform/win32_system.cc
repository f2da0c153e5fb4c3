/*
 * Breaks a time_t into local calendar fields with localtime_s.
 */
#include <ctime>

#include "store/platform/system.h"

namespace tresoria {

std::tm LocalTimeOf(std::time_t t) {
  std::tm out{};
  localtime_s(&out, &t);
  return out;
}

}  // namespace tresoria
