/*
 * Converts a time_t to local calendar time with reentrant localtime_r.
 */
#include <ctime>

#include "store/platform/system.h"

namespace tresoria {

std::tm LocalTimeOf(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

}  // namespace tresoria
