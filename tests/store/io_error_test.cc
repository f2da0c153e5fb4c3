/*
 * Checks how PosixError turns an errno into an IoError. Some errno values map to a table number
 * with that number's message; the rest keep the errno as their number with the message "I/O error"
 * followed by that number. Every error also carries a kind and the path it was raised for.
 */
#include "store/io_error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "store/platform/posix_error.h"

namespace tresoria {
namespace {

// One row: the errno passed in, the number and message expected back, and the kind.
struct ErrnoCase {
  int err;
  int number;
  const char* message;
  ErrorKind kind;
};

class ErrnoMappingTest : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(ErrnoMappingTest, MapsToTableNumberAndMessage) {
  // For example, ENOENT gives number 2 "File not found", while ELOOP keeps its own value and the
  // message "I/O error 40".
  IoError e = PosixError("f", GetParam().err);
  EXPECT_EQ(e.number(), GetParam().number);
  EXPECT_STREQ(e.what(), GetParam().message);
  EXPECT_EQ(e.kind(), GetParam().kind);
  EXPECT_EQ(e.path(), "f");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ErrnoMappingTest,
    ::testing::Values(ErrnoCase{ENOENT, 2, "File not found", ErrorKind::kNotFound},
                      ErrnoCase{ENOTDIR, 3, "Invalid filename", ErrorKind::kNotFound},
                      ErrnoCase{ELOOP, ELOOP, "I/O error 40", ErrorKind::kNotFound},
                      ErrnoCase{ENAMETOOLONG, ENAMETOOLONG, "I/O error 36", ErrorKind::kTooLong},
                      ErrnoCase{EMFILE, 4, "Too many open files", ErrorKind::kOther},
                      ErrnoCase{ENFILE, 4, "Too many open files", ErrorKind::kOther},
                      ErrnoCase{EACCES, 5, "File access denied", ErrorKind::kAccessDenied},
                      ErrnoCase{EPERM, 5, "File access denied", ErrorKind::kAccessDenied},
                      ErrnoCase{EISDIR, 5, "File access denied", ErrorKind::kAccessDenied},
                      ErrnoCase{EROFS, 5, "File access denied", ErrorKind::kAccessDenied},
                      ErrnoCase{ENOSPC, 101, "Disk full", ErrorKind::kDiskFull},
                      ErrnoCase{EDQUOT, 101, "Disk full", ErrorKind::kDiskFull},
                      ErrnoCase{ENOTSUP, ENOTSUP, "I/O error 95", ErrorKind::kNotSupported},
                      ErrnoCase{ENOSYS, ENOSYS, "I/O error 38", ErrorKind::kNotSupported},
                      // EIO is 5 on Linux, yet it is no access failure.
                      ErrnoCase{EIO, EIO, "I/O error 5", ErrorKind::kOther},
                      ErrnoCase{EBUSY, EBUSY, "I/O error 16", ErrorKind::kBusy},
                      ErrnoCase{ETXTBSY, ETXTBSY, "I/O error 26", ErrorKind::kBusy}));

// Building an IoError straight from a table number picks the same table message. 100 has a message
// of its own here, though no errno row produces it.
TEST(IoErrorTest, TableNumbersCarryTheTableMessages) {
  EXPECT_EQ(IoError(ErrorKind::kDiskFull, 101, "f").what(), std::string("Disk full"));
  EXPECT_EQ(IoError(ErrorKind::kOther, 100, "f").what(), std::string("Read beyond end of file"));
}

}  // namespace
}  // namespace tresoria
