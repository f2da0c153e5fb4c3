#include "store/base/regional.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdlib>

#include "support/temp_dir.h"

namespace tresoria {
namespace {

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
  EXPECT_EQ(RenderDate(r, At(2024, 3, 5, 0, 0, 0)), "05.03.2024");
  EXPECT_EQ(RenderTime(r, At(2024, 3, 5, 7, 8, 9)), "07.08.09");
  r.clock24 = false;
  r.hourLeadingZero = false;
  r.am = "AM";
  r.markBeforeTime = true;
  EXPECT_EQ(RenderTime(r, At(2024, 3, 5, 7, 8, 9)), "AM 7.08.09");
}

// Locales built for the test into a folder of its own, so that none is
// missing whatever the machine has installed.
class LocaleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    // Without the locale tools there is nothing to build from: say so, do not fail.
    if (std::system("command -v localedef >/dev/null 2>&1") != 0) {
      missing_ = "skipped: localedef is missing (Debian package locales)";
      return;
    }
    for (const char* name : {"de_DE", "ja_JP"}) {
      const std::string cmd = std::string("localedef -i ") + name + " -f UTF-8 " + dir_->path() +
                              "/" + name + ".UTF-8 >/dev/null 2>&1";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    ::setenv("LOCPATH", dir_->path().c_str(), 1);
  }
  void SetUp() override {
    if (!missing_.empty()) GTEST_SKIP() << missing_;
  }
  static void TearDownTestSuite() {
    ::unsetenv("LOCPATH");
    delete dir_;
  }
  void TearDown() override { std::setlocale(LC_TIME, "C"); }

  static Regional In(const char* locale) {
    EXPECT_NE(std::setlocale(LC_TIME, locale), nullptr) << locale;
    return Regional::FromLocale();
  }

  static testing::TempDir* dir_;
  static std::string missing_;
};

testing::TempDir* LocaleTest::dir_ = nullptr;
std::string LocaleTest::missing_;

struct LocaleCase {
  const char* locale;
  const char* date;     // of 5 Mar 2024
  const char* morning;  // 7:08:09
  const char* evening;  // 19:08:09
};

class LocaleRenderTest : public LocaleTest, public ::testing::WithParamInterface<LocaleCase> {};

// The C locale and every locale whose LC_TIME is the C one take the
// fallbacks; the others their own patterns, with separators and marks kept
// whole (the Japanese ones are three bytes each).
TEST_P(LocaleRenderTest, RendersTheRecordsPieces) {
  const Regional r = In(GetParam().locale);
  EXPECT_EQ(RenderDate(r, At(2024, 3, 5, 0, 0, 0)), GetParam().date);
  EXPECT_EQ(RenderTime(r, At(2024, 3, 5, 7, 8, 9)), GetParam().morning);
  EXPECT_EQ(RenderTime(r, At(2024, 3, 5, 19, 8, 9)), GetParam().evening);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleRenderTest,
    ::testing::Values(LocaleCase{"C", "3/5/24", "7:08:09 am", "7:08:09 pm"},
                      LocaleCase{"POSIX", "3/5/24", "7:08:09 am", "7:08:09 pm"},
                      LocaleCase{"C.UTF-8", "3/5/24", "7:08:09 am", "7:08:09 pm"},
                      LocaleCase{"de_DE.UTF-8", "05.03.2024", "07:08:09", "19:08:09"},
                      LocaleCase{"ja_JP.UTF-8", "2024\u5e7403\u670805\u65e5", "07\u664208\u664209",
                                 "19\u664208\u664209"}),
    [](const auto& info) {
      std::string name = info.param.locale;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// The twelve-hour mark comes from the locale whole, however many bytes.
TEST_F(LocaleTest, JapaneseMarksStayWhole) {
  const Regional r = In("ja_JP.UTF-8");
  EXPECT_EQ(r.am, "\u5348\u524d");
  EXPECT_EQ(r.pm, "\u5348\u5f8c");
  EXPECT_EQ(r.timeSep, "\u6642");
}

}  // namespace
}  // namespace tresoria
