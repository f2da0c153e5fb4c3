/*
 * Checks that PosixError turns each errno value into an IoError carrying a table number, a
 * message, an ErrorKind and the path it was given. In the rows, errno values with a table entry
 * take that entry's number, such as ENOENT to 2, EACCES, EPERM, EISDIR and EROFS to 5, and ENOSPC
 * to 101. Values without an entry keep the errno itself as the number. Several errno values share
 * one kind, so callers can test a class of failure rather than each code. A last test builds
 * IoError straight from a table number to show the message follows that number.
 */
#include "store/base/io_error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "store/platform/posix/posix_error.h"

namespace tresoria {
namespace {

// One row: the errno handed to PosixError, then the number, message and kind the resulting error
// must report.
struct ErrnoCase {
  int err;
  int number;
  const char* message;
  ErrorKind kind;
};

class ErrnoMappingTest : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(ErrnoMappingTest, MapsToTableNumberAndMessage) {
  IoError e = PosixError("f", GetParam().err);
  EXPECT_EQ(e.number(), GetParam().number);
  // EXPECT_STREQ compares the text, since what() returns a C string.
  EXPECT_STREQ(e.what(), GetParam().message);
  EXPECT_EQ(e.kind(), GetParam().kind);
  EXPECT_EQ(e.path(), "f");
}

// Rows whose message is "I/O error N" show the fallback for numbers with no text of their own; N
// is the errno, as with EIO and EXDEV.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrnoMappingTest,
    ::testing::Values(
        ErrnoCase{ENOENT, 2, "File not found", ErrorKind::kNotFound},
        ErrnoCase{ENOTDIR, 3, "Invalid filename", ErrorKind::kNotFound},
        ErrnoCase{ELOOP, ELOOP, "Too many symbolic links", ErrorKind::kNotFound},
        ErrnoCase{ENAMETOOLONG, ENAMETOOLONG, "File name too long", ErrorKind::kTooLong},
        ErrnoCase{EMFILE, 4, "Too many open files", ErrorKind::kOther},
        ErrnoCase{ENFILE, 4, "Too many open files", ErrorKind::kOther},
        ErrnoCase{EACCES, 5, "File access denied", ErrorKind::kAccessDenied},
        ErrnoCase{EPERM, 5, "File access denied", ErrorKind::kAccessDenied},
        ErrnoCase{EISDIR, 5, "File access denied", ErrorKind::kAccessDenied},
        ErrnoCase{EROFS, 5, "File access denied", ErrorKind::kAccessDenied},
        ErrnoCase{ENOSPC, 101, "Disk full", ErrorKind::kDiskFull},
        ErrnoCase{EDQUOT, EDQUOT, "Disk quota exceeded", ErrorKind::kDiskFull},
        ErrnoCase{EFBIG, EFBIG, "File too large", ErrorKind::kDiskFull},
        // A file system without extended attributes.
        ErrnoCase{ENOTSUP, ENOTSUP, "Not supported by the file system", ErrorKind::kNotSupported},
        ErrnoCase{EOPNOTSUPP, EOPNOTSUPP, "Not supported by the file system",
                  ErrorKind::kNotSupported},
        ErrnoCase{ENOSYS, ENOSYS, "Not supported by the file system", ErrorKind::kNotSupported},
        ErrnoCase{ENOLCK, ENOLCK, "File locking not available", ErrorKind::kNotSupported},
        ErrnoCase{ENXIO, ENXIO, "No such device", ErrorKind::kOther},
        ErrnoCase{ENOMEM, ENOMEM, "Not enough memory", ErrorKind::kOther},
        // EIO is 5 on Linux, yet it is no access failure.
        ErrnoCase{EIO, EIO, "I/O error 5", ErrorKind::kOther},
        ErrnoCase{EBUSY, EBUSY, "File is in use", ErrorKind::kBusy},
        ErrnoCase{ETXTBSY, ETXTBSY, "File is a running program", ErrorKind::kBusy},
        // Nothing a user meets: shown with its number.
        ErrnoCase{EXDEV, EXDEV, "I/O error 18", ErrorKind::kOther}));

TEST(IoErrorTest, TableNumbersCarryTheTableMessages) {
  EXPECT_EQ(IoError(ErrorKind::kDiskFull, 101, "f").what(), std::string("Disk full"));
  // Number 100 has a table message even though no errno row maps to it.
  EXPECT_EQ(IoError(ErrorKind::kOther, 100, "f").what(), std::string("Read beyond end of file"));
}

}  // namespace
}  // namespace tresoria
