// The record in the vault's mark: what is written reads back the same, and
// anything else reads as no record at all, so unlocking falls back to the
// old rule instead of trusting it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "store/platform/posix/posix_mark.h"

namespace tresoria {
namespace {

TEST(MarkRecordTest, WhatIsWrittenReadsBack) {
  const MarkRecord cases[] = {
      {0640, 1000, 100, {1000000000, 5}, {1234567890, 999999999}, {}},
      {06755, 0, 0, {-86400, 500000000}, {0, 0}, {}},  // before 1970, set-id bits
      {0, 4294967294u, 4294967294u, {0, 0}, {253402300799, 1}, {}},
  };
  for (const MarkRecord& r : cases) {
    const std::string text = FormatMarkRecord(r);
    const auto back = ParseMarkRecord(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(back->mode, r.mode) << text;
    EXPECT_EQ(back->uid, r.uid) << text;
    EXPECT_EQ(back->gid, r.gid) << text;
    EXPECT_EQ(back->atime.tv_sec, r.atime.tv_sec) << text;
    EXPECT_EQ(back->atime.tv_nsec, r.atime.tv_nsec) << text;
    EXPECT_EQ(back->mtime.tv_sec, r.mtime.tv_sec) << text;
    EXPECT_EQ(back->mtime.tv_nsec, r.mtime.tv_nsec) << text;
  }
  EXPECT_EQ(FormatMarkRecord(cases[0]),
            "2 mode=0640 uid=1000 gid=100 atime=1000000000.000000005 mtime=1234567890.999999999");
}

// A file's own DOS attributes ride along in any byte, NUL and space included.
TEST(MarkRecordTest, DosAttributesReadBackToTheByte) {
  const std::string values[] = {"0x20", std::string("0x20\0\0\x03\x00 \xff", 10), "",
                                std::string(kMaxDosAttrib, '\xa5')};
  for (const std::string& dos : values) {
    MarkRecord r{0640, 1000, 100, {1, 0}, {2, 0}, dos};
    const std::string text = FormatMarkRecord(r);
    const auto back = ParseMarkRecord(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(back->dosAttrib, dos) << text;
  }
  MarkRecord none{0640, 1000, 100, {1, 0}, {2, 0}, {}};
  EXPECT_EQ(ParseMarkRecord(FormatMarkRecord(none))->dosAttrib, std::nullopt);
  EXPECT_EQ(FormatMarkRecord({0640, 1, 2, {1, 0}, {2, 0}, std::string("0x2\0", 4)}),
            "2 mode=0640 uid=1 gid=2 atime=1.000000000 mtime=2.000000000 dos=30783200");
}

TEST(MarkRecordTest, TheUsersHiddenLineIsNotedOnlyWhenItWasThere) {
  MarkRecord r{0640, 1, 2, {1, 0}, {2, 0}, {}};
  EXPECT_EQ(FormatMarkRecord(r), "2 mode=0640 uid=1 gid=2 atime=1.000000000 mtime=2.000000000");
  EXPECT_FALSE(ParseMarkRecord(FormatMarkRecord(r))->hiddenLineTheirs);
  r.hiddenLineTheirs = true;
  r.dosAttrib = "0x20";
  EXPECT_EQ(FormatMarkRecord(r),
            "2 mode=0640 uid=1 gid=2 atime=1.000000000 mtime=2.000000000 dos=30783230 "
            "hidden=theirs");
  const auto back = ParseMarkRecord(FormatMarkRecord(r));
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(back->hiddenLineTheirs);
  EXPECT_EQ(back->dosAttrib, "0x20");
}

// A sealed file's token stands last, byte for byte as the vault gave it,
// and comes back the same; the record holds it without reading it. The
// first text is what the mark held before the platform knew nothing of
// seals: the same bytes still.
TEST(MarkRecordTest, TheSealTokenStandsLastAsItWasGiven) {
  const std::string token =
      "1.01080f161d242b323940474e555c636a71787f868d949ba2.fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0."
      "77726170206c696e65203120246172676f6e32696424763d3139246d3d36353533362c743d322c703d3124616263"
      "24646566";
  MarkRecord r{0640, 1000, 100, {1000000000, 5}, {1234567890, 999999999}, std::string("0x20\0", 5),
               true, token};
  EXPECT_EQ(FormatMarkRecord(r),
            "2 mode=0640 uid=1000 gid=100 atime=1000000000.000000005 mtime=1234567890.999999999 "
            "dos=3078323000 hidden=theirs seal=" +
                token);
  for (const std::string& t : {token, std::string("9.a-later-version"), std::string("x")}) {
    r.sealToken = t;
    const auto back = ParseMarkRecord(FormatMarkRecord(r));
    ASSERT_TRUE(back.has_value()) << t;
    EXPECT_EQ(back->sealToken, t);
    EXPECT_TRUE(back->hiddenLineTheirs);
    EXPECT_EQ(back->dosAttrib, r.dosAttrib);
  }
  r.sealToken.reset();
  EXPECT_EQ(ParseMarkRecord(FormatMarkRecord(r))->sealToken, std::nullopt);
}

class GarbledMarkTest : public ::testing::TestWithParam<const char*> {};

TEST_P(GarbledMarkTest, IsNoRecord) { EXPECT_FALSE(ParseMarkRecord(GetParam()).has_value()); }

INSTANTIATE_TEST_SUITE_P(
    Values, GarbledMarkTest,
    ::testing::Values(
        "", "1", "2", "2 ", "20 mode=0640 uid=0 gid=0 atime=0.000000000 mtime=0.000000000",
        "3 mode=0640 uid=0 gid=0 atime=0.000000000 mtime=0.000000000",
        "2 mode=0640 uid=0 gid=0 atime=0.000000000",                              // a field missing
        "2 mode=0640 mode=0640 uid=0 gid=0 atime=0.000000000 mtime=0.000000000",  // twice
        "2 mode=0640 uid=0 gid=0 atime=0.000000000 mtime=0.000000000 size=3",     // unknown
        "2 mode=010000 uid=0 gid=0 atime=0.000000000 mtime=0.000000000",          // beyond 07777
        "2 mode=0648 uid=0 gid=0 atime=0.000000000 mtime=0.000000000",            // not octal
        "2 mode=-640 uid=0 gid=0 atime=0.000000000 mtime=0.000000000",
        "2 mode=0640 uid=4294967295 gid=0 atime=0.000000000 mtime=0.000000000",  // "no owner"
        "2 mode=0640 uid=0 gid=0 atime=0.5 mtime=0.000000000",                   // short ns
        "2 mode=0640 uid=0 gid=0 atime=0.1000000000 mtime=0.000000000",          // long ns
        "2 mode=0640 uid=0 gid=0 atime=-.000000000 mtime=0.000000000",
        "2 mode=0640 uid=0 gid=0 atime=99999999999999999999.000000000 mtime=0.000000000",
        "2 mode=0640  uid=0 gid=0 atime=0.000000000 mtime=0.000000000",  // two spaces
        "2 mode=0640 uid=0 gid=0 atime=0.000000000 mtime=0.000000000 ",
        "2 mode=0640 uid=0 gid=0 atime=0.000000000 mtime=0.000000000 dos=307",        // odd length
        "2 mode=0640 uid=0 gid=0 atime=0.000000000 mtime=0.000000000 dos=30x7",       // not hex
        "2 mode=0640 uid=0 gid=0 atime=0.000000000 mtime=0.000000000 dos=+3",         // a sign
        "2 mode=0640 uid=0 gid=0 atime=0.000000000 mtime=0.000000000 dos=30 dos=30",  // twice
        "2 mode=0640 uid=0 gid=0 atime=0.000000000 mtime=0.000000000 hidden=ours",    // unknown
        "2 mode=0640 uid=0 gid=0 atime=0.000000000 mtime=0.000000000 seal=",          // no token
        "2 mode=0640 uid=0 gid=0 atime=0.000000000 mtime=0.000000000 seal=1 seal=1",  // twice
        "2 mode=0640 uid=0 gid=0 atime=0.000000000 dos=30"));  // a required field missing

}  // namespace
}  // namespace tresoria
