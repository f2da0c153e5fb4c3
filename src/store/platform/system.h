#ifndef TRESORIA_STORE_PLATFORM_SYSTEM_H_
#define TRESORIA_STORE_PLATFORM_SYSTEM_H_

#include <ctime>

namespace tresoria {

// The local date and time of `t`, in the user's time zone.
std::tm LocalTimeOf(std::time_t t);

}  // namespace tresoria

#endif  // TRESORIA_STORE_PLATFORM_SYSTEM_H_
