#ifndef TRESORIA_TESTS_SUPPORT_TEST_CLOCK_H_
#define TRESORIA_TESTS_SUPPORT_TEST_CLOCK_H_

#include <ctime>
#include <functional>

namespace tresoria::testing {

// The time a test's store reads (TestContext): 14 Nov 2023, 22:13:20 UTC.
// The tests run with TZ=UTC, so it is the local time too.
inline constexpr std::time_t kTestTime = 1700000000;

// kTestTime as the fallback regional settings write it, and the record of an
// illegal attempt made at that time.
inline constexpr char kTestTimeText[] = "11/14/23  10:13:20 pm";
inline constexpr char kTestTimeRecord[] = "11/14/23  10:13:20 pm\r\n";

// A clock that stands still at `t`.
inline std::function<std::time_t()> ClockAt(std::time_t t) {
  return [t] { return t; };
}

}  // namespace tresoria::testing

#endif  // TRESORIA_TESTS_SUPPORT_TEST_CLOCK_H_
