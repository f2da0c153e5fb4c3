/*
 * Checks how RenderDate and RenderTime turn a std::tm into text under a Regional's pattern,
 * separators, clock, leading-zero and mark settings, and what Regional::FromLocale reads from the
 * C library's LC_TIME category. At builds each tm from calendar numbers. The two locale tests
 * change the process-wide LC_TIME and set it back to "C". They are skipped on Windows, where
 * FromLocale reads the user's locale instead.
 */
#include "store/regional.h"

#include <gtest/gtest.h>

#include <clocale>

namespace tresoria {
namespace {

// Converts calendar numbers to tm's counts, years since 1900 and zero-based months, so At(2024, 3,
// 5, ...) gives tm_year 124 and tm_mon 2. The zero-initialised weekday, day-of-year and DST fields
// stay 0.
std::tm At(int year, int mon, int day, int hour, int min, int sec) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = mon - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = min;
  t.tm_sec = sec;
  return t;
}

TEST(RegionalTest, FallbackHasNoLeadingZerosAndTwelveHourClock) {
  Regional r = Regional::Fallback();
  EXPECT_EQ(RenderDate(r, At(2024, 3, 5, 0, 0, 0)), "3/5/24");
  EXPECT_EQ(RenderDate(r, At(2009, 12, 31, 0, 0, 0)), "12/31/09");
  // Hour 0 shows as 12 with the am mark and hour 12 as 12 pm, while minutes and seconds keep two
  // digits even without an hour leading zero.
  EXPECT_EQ(RenderTime(r, At(2024, 3, 5, 0, 7, 9)), "12:07:09 am");
  EXPECT_EQ(RenderTime(r, At(2024, 3, 5, 12, 0, 0)), "12:00:00 pm");
  EXPECT_EQ(RenderTime(r, At(2024, 3, 5, 23, 59, 59)), "11:59:59 pm");
}

TEST(RegionalTest, PatternSeparatorsLeadingZerosAndMarkPlacement) {
  Regional r;
  r.shortDate = "dd/MM/yyyy";
  r.dateSep = ".";
  r.timeSep = ".";
  r.clock24 = true;
  r.hourLeadingZero = true;
  // dateSep replaces the slashes of the pattern, so dd, MM and yyyy give 05, 03 and 2024 joined by
  // dots.
  EXPECT_EQ(RenderDate(r, At(2024, 3, 5, 0, 0, 0)), "05.03.2024");
  EXPECT_EQ(RenderTime(r, At(2024, 3, 5, 7, 8, 9)), "07.08.09");
  r.clock24 = false;
  r.hourLeadingZero = false;
  r.am = "AM";
  r.markBeforeTime = true;
  // With markBeforeTime the mark and a space come first, and the hour loses its zero while 08 and
  // 09 keep theirs.
  EXPECT_EQ(RenderTime(r, At(2024, 3, 5, 7, 8, 9)), "AM 7.08.09");
}

#ifdef _WIN32
// FromLocale reads the user's Windows locale there, not setlocale's.
#define SKIP_WHERE_NOT_LC_TIME() GTEST_SKIP() << "reads GetLocaleInfoEx on Windows"
#else
// Off Windows the macro expands to nothing, so the tests below run against setlocale.
#define SKIP_WHERE_NOT_LC_TIME() (void)0
#endif

TEST(RegionalTest, CLocaleGivesFallback) {
  SKIP_WHERE_NOT_LC_TIME();
  std::setlocale(LC_TIME, "C");
  Regional r = Regional::FromLocale();
  EXPECT_EQ(r.shortDate, "M/d/yy");
  EXPECT_FALSE(r.clock24);
  EXPECT_EQ(r.am, "am");
}

TEST(RegionalTest, GermanLocaleWhereInstalled) {
  SKIP_WHERE_NOT_LC_TIME();
  if (std::setlocale(LC_TIME, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE not installed";
  Regional r = Regional::FromLocale();
  // LC_TIME goes back to "C" before any assertion, so a failure leaves no German setting for later
  // tests, and r must keep what it already read.
  std::setlocale(LC_TIME, "C");
  EXPECT_EQ(RenderDate(r, At(2024, 3, 5, 0, 0, 0)), "05.03.2024");
  EXPECT_EQ(RenderTime(r, At(2024, 3, 5, 7, 8, 9)), "07:08:09");
}

}  // namespace
}  // namespace tresoria
