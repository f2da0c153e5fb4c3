// Windows error numbers as the user reads them, and names across the edge.
#include "store/platform/win32/win32_error.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "store/platform/win32/win32_text.h"

namespace tresoria {
namespace {

// One row of the table: the raw Windows code fed in, and the kind, number and text the resulting
// IoError must carry.
struct ErrorCase {
  unsigned long code;
  ErrorKind kind;
  int number;
  const char* message;
};

class Win32ErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(Win32ErrorTest, MapsToKindNumberAndMessage) {
  const ErrorCase& c = GetParam();
  // Any fixed path serves; the last check only asks that it comes back unchanged beside the mapped
  // code.
  IoError e = Win32Error("C:\\x.txt", c.code);
  EXPECT_EQ(e.kind(), c.kind);
  EXPECT_EQ(e.number(), c.number);
  EXPECT_STREQ(e.what(), c.message);
  EXPECT_EQ(e.path(), "C:\\x.txt");
}

// Two Windows codes can share one result, as both disk-full codes give kDiskFull, 101 and "Disk
// full". Codes with no text of their own fall back to "I/O error N" with their own number.
INSTANTIATE_TEST_SUITE_P(
    Table, Win32ErrorTest,
    testing::Values(
        ErrorCase{ERROR_FILE_NOT_FOUND, ErrorKind::kNotFound, 2, "File not found"},
        ErrorCase{ERROR_PATH_NOT_FOUND, ErrorKind::kNotFound, 3, "Invalid filename"},
        ErrorCase{ERROR_TOO_MANY_OPEN_FILES, ErrorKind::kOther, 4, "Too many open files"},
        ErrorCase{ERROR_ACCESS_DENIED, ErrorKind::kAccessDenied, 5, "File access denied"},
        ErrorCase{ERROR_SHARING_VIOLATION, ErrorKind::kBusy, 32, "I/O error 32"},
        ErrorCase{ERROR_LOCK_VIOLATION, ErrorKind::kBusy, 33, "I/O error 33"},
        ErrorCase{ERROR_HANDLE_DISK_FULL, ErrorKind::kDiskFull, 101, "Disk full"},
        ErrorCase{ERROR_DISK_FULL, ErrorKind::kDiskFull, 101, "Disk full"},
        ErrorCase{ERROR_NOT_SUPPORTED, ErrorKind::kNotSupported, 50, "I/O error 50"},
        ErrorCase{ERROR_FILENAME_EXCED_RANGE, ErrorKind::kTooLong, 206, "I/O error 206"},
        ErrorCase{ERROR_FILE_EXISTS, ErrorKind::kOther, 80, "I/O error 80"},
        // Windows numbers that equal other table entries keep their own text.
        ErrorCase{100, ErrorKind::kOther, 100, "I/O error 100"},
        ErrorCase{101, ErrorKind::kOther, 101, "I/O error 101"},
        ErrorCase{ERROR_INVALID_NAME, ErrorKind::kOther, 123, "I/O error 123"}),
    [](const testing::TestParamInfo<ErrorCase>& i) {
      // Names come from the raw code, which differs on every row, so the generated test names stay
      // unique as gtest requires.
      return "Code" + std::to_string(i.param.code);
    });

// The name mixes two-, three- and four-byte UTF-8 sequences. The four-byte one becomes a surrogate
// pair in the 16-bit wide string, so both directions of the conversion must handle it.
TEST(Win32NamesTest, RoundTripsUtf8ThroughUtf16) {
  const std::string name = "C:\\Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x94\x92.txt";
  std::wstring wide = Widen(name);
  EXPECT_EQ(wide, L"C:\\Caf\u00e9 \u65e5\u672c \U0001F512.txt");
  EXPECT_EQ(Narrow(wide), name);
}

TEST(Win32NamesTest, RefusesBytesThatAreNotUtf8) {
  // A Latin-1 "é" alone is not UTF-8: no guess at a code page.
  EXPECT_THROW(Widen("Caf\xE9.txt"), IoError);
}

}  // namespace
}  // namespace tresoria
