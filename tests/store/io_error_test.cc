#include "store/io_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace tresoria {
namespace {

struct ErrnoCase {
  int err;
  int number;
  const char* message;
};

class ErrnoMappingTest : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(ErrnoMappingTest, MapsToTableNumberAndMessage) {
  IoError e = PosixError("f", GetParam().err);
  EXPECT_EQ(e.number(), GetParam().number);
  EXPECT_STREQ(e.what(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ErrnoMappingTest,
    ::testing::Values(ErrnoCase{ENOENT, 2, "File not found"},
                      ErrnoCase{ENOTDIR, 3, "Invalid filename"},
                      ErrnoCase{EMFILE, 4, "Too many open files"},
                      ErrnoCase{ENFILE, 4, "Too many open files"},
                      ErrnoCase{EACCES, 5, "File access denied"},
                      ErrnoCase{EPERM, 5, "File access denied"},
                      ErrnoCase{EISDIR, 5, "File access denied"},
                      ErrnoCase{EROFS, 5, "File access denied"},
                      ErrnoCase{ENOSPC, 101, "Disk full"},
                      // EIO is 5 on Linux, yet it is no access failure.
                      ErrnoCase{EIO, EIO, "I/O error 5"},
                      ErrnoCase{EBUSY, EBUSY, "I/O error 16"}));

TEST(IoErrorTest, TableNumbersCarryTheTableMessages) {
  EXPECT_EQ(IoError(101, "f").what(), std::string("Disk full"));
  EXPECT_EQ(IoError(100, "f").what(), std::string("Read beyond end of file"));
}

}  // namespace
}  // namespace tresoria
