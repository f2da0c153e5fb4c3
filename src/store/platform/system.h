#ifndef TRESORIA_STORE_PLATFORM_SYSTEM_H_
#define TRESORIA_STORE_PLATFORM_SYSTEM_H_

#include <ctime>
#include <string>

namespace tresoria {

// The local calendar time of `t`, by the platform's time zone rules.
std::tm LocalTimeOf(std::time_t t);

// Six letters or digits from the system's random source, for a name no file
// has yet (a name taken already is simply tried again). Windows gets letters
// of one case only, as its names ignore case.
std::string RandomTag();

}  // namespace tresoria

#endif  // TRESORIA_STORE_PLATFORM_SYSTEM_H_
