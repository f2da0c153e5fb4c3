#ifndef TRESORIA_STORE_PLATFORM_SYSTEM_H_
#define TRESORIA_STORE_PLATFORM_SYSTEM_H_

#include <ctime>

namespace tresoria {

// The local calendar time of `t`, by the platform's time zone rules.
std::tm LocalTimeOf(std::time_t t);

}  // namespace tresoria

#endif  // TRESORIA_STORE_PLATFORM_SYSTEM_H_
