// Regional date and time settings read from Windows locales.
#include "store/platform/win32/win32_regional.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <regex>

#include "store/platform/system.h"
#include "support/test_clock.h"

namespace tresoria {
namespace {

// A Windows time picture and the three flags ParseTimePicture must set from it: a 24-hour clock
// for "H", a leading zero for a doubled hour letter, and the mark placed first when "tt" precedes
// the hour.
struct PictureCase {
  const char* picture;
  bool clock24;
  bool leadingZero;
  bool markBefore;
};

class TimePictureTest : public ::testing::TestWithParam<PictureCase> {};

TEST_P(TimePictureTest, ReadsClockZeroAndMarkPlace) {
  const PictureCase& c = GetParam();
  Regional r;
  // The result is written into r rather than returned, so each case starts from a
  // default-constructed Regional.
  ParseTimePicture(c.picture, &r);
  EXPECT_EQ(r.clock24, c.clock24) << c.picture;
  EXPECT_EQ(r.hourLeadingZero, c.leadingZero) << c.picture;
  EXPECT_EQ(r.markBeforeTime, c.markBefore) << c.picture;
}

INSTANTIATE_TEST_SUITE_P(Table, TimePictureTest,
                         ::testing::Values(PictureCase{"h:mm:ss tt", false, false, false},
                                           PictureCase{"hh:mm:ss tt", false, true, false},
                                           PictureCase{"tt h:mm:ss", false, false, true},
                                           PictureCase{"HH:mm:ss", true, true, false},
                                           PictureCase{"H.mm.ss", true, false, false},
                                           PictureCase{"tt hh:mm:ss", false, true, true}),
                         [](const ::testing::TestParamInfo<PictureCase>& i) {
                           // Pictures hold spaces, colons and dots, which gtest does not accept in
                           // test names, so the row index names each case.
                           return "Picture" + std::to_string(i.index);
                         });

TEST(Win32RegionalTest, GermanSettingsGiveDotsAndTheTwentyFourHourClock) {
  // RegionalForLocale takes a Windows locale name, so the expected values do not depend on the
  // machine's own settings.
  Regional r = RegionalForLocale(L"de-DE");
  // Windows writes "dd.MM.yyyy", Wine "d.M.yyyy": both are day, month, year.
  EXPECT_TRUE(std::regex_match(r.shortDate, std::regex("dd?\\.MM?\\.yyyy"))) << r.shortDate;
  EXPECT_EQ(r.dateSep, ".");
  EXPECT_EQ(r.timeSep, ":");
  EXPECT_TRUE(r.clock24);
  // A German hour is written with two digits, so the parsed picture must set the leading zero too.
  EXPECT_TRUE(r.hourLeadingZero);
}

TEST(Win32RegionalTest, AmericanSettingsGiveTheTwelveHourClockAndItsMarks) {
  Regional r = RegionalForLocale(L"en-US");
  EXPECT_EQ(r.shortDate, "M/d/yyyy");
  EXPECT_EQ(r.dateSep, "/");
  EXPECT_FALSE(r.clock24);
  EXPECT_FALSE(r.hourLeadingZero);
  EXPECT_FALSE(r.markBeforeTime);
  EXPECT_EQ(r.am, "AM");
  EXPECT_EQ(r.pm, "PM");
}

TEST(Win32RegionalTest, AnUnknownLocaleKeepsTheFallbacks) {
  // A name Windows does not know gives no locale data, and every compared field must stay at its
  // default-constructed value.
  Regional r = RegionalForLocale(L"xx-NOWHERE");
  Regional f;  // the fallbacks
  EXPECT_EQ(r.shortDate, f.shortDate);
  EXPECT_EQ(r.am, f.am);
  EXPECT_EQ(r.clock24, f.clock24);
}

// The program's own call: the user's locale, reached by its name.
TEST(Win32RegionalTest, TheUsersLocaleIsReadByName) {
  // GetUserDefaultLocaleName returns zero on failure, so the assert stops the test before an empty
  // name could reach RegionalForLocale.
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = L"";
  ASSERT_GT(GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH), 0);
  // FromLocale with no argument must give the same fields as reading that name explicitly.
  const Regional mine = Regional::FromLocale();
  const Regional named = RegionalForLocale(name);
  EXPECT_EQ(mine.shortDate, named.shortDate);
  EXPECT_EQ(mine.dateSep, named.dateSep);
  EXPECT_EQ(mine.am, named.am);
  EXPECT_EQ(mine.clock24, named.clock24);
}

TEST(Win32LocalTimeTest, FollowsTheTimeZone) {
  // The tests run with TZ=UTC, so the local time is the UTC one.
  std::tm t = LocalTimeOf(testing::kTestTime);
  // tm_year counts from 1900 and tm_mon from zero, so these fields read 14 November 2023 at
  // 22:13:20, and with no zone offset the hour equals the UTC one.
  EXPECT_EQ(t.tm_year, 123);
  EXPECT_EQ(t.tm_mon, 10);
  EXPECT_EQ(t.tm_mday, 14);
  EXPECT_EQ(t.tm_hour, 22);
  EXPECT_EQ(t.tm_min, 13);
  EXPECT_EQ(t.tm_sec, 20);
}

}  // namespace
}  // namespace tresoria
