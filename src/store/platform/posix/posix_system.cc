#include <sys/random.h>

#include <ctime>

#include "store/platform/posix/posix_error.h"
#include "store/platform/posix/posix_file.h"
#include "store/platform/system.h"

namespace tresoria {

std::tm LocalTimeOf(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

std::string RandomTag() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6];
  if (posix::RetryOnEintr([&] { return ::getrandom(bytes, sizeof bytes, 0); }) !=
      static_cast<ssize_t>(sizeof bytes)) {
    throw PosixError("getrandom", errno);
  }
  std::string tag;
  // 62 letters and digits: the slight lean towards the first few costs a
  // name's uniqueness nothing.
  for (unsigned char b : bytes) tag += kChars[b % (sizeof kChars - 1)];
  return tag;
}

}  // namespace tresoria
