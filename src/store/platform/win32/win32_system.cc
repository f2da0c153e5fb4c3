#include <windows.h>
// clang-format off
#include <bcrypt.h>
// clang-format on

#include <ctime>

#include "store/platform/system.h"
#include "store/platform/win32/win32_error.h"

namespace tresoria {

std::tm LocalTimeOf(std::time_t t) {
  std::tm out{};
  localtime_s(&out, &t);
  return out;
}

std::string RandomTag() {
  // Letters of one case only: Windows names ignore case.
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[6];
  if (BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
    throw Win32Error("BCryptGenRandom", ERROR_GEN_FAILURE);
  }
  std::string tag;
  for (unsigned char r : random) tag += kChars[r % (sizeof kChars - 1)];
  return tag;
}

}  // namespace tresoria
