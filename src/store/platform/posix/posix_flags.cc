#include "store/platform/posix/posix_flags.h"

#include <linux/fs.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <string>

#include "store/base/io_error.h"
#include "store/platform/posix/posix_error.h"

namespace tresoria {
namespace {

// The flags chattr lets the file's owner set, each with its letter. The
// others are the file system's own (extents, inline data) or need rights a
// user lacks (append-only and immutable, which refuse the open for writing).
struct Flag {
  int bit;
  char letter;
};
constexpr Flag kUserFlags[] = {{FS_NODUMP_FL, 'd'}, {FS_NOATIME_FL, 'A'}, {FS_COMPR_FL, 'c'},
                               {FS_SECRM_FL, 's'},  {FS_UNRM_FL, 'u'},    {FS_NOCOW_FL, 'C'}};

int UserFlagsOf(int flags) {
  int out = 0;
  for (const Flag& f : kUserFlags) out |= flags & f.bit;
  return out;
}

// The flags, or -1 where the file system keeps none.
int FlagsOf(int fd, const std::string& path) {
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) return flags;
  if (errno == ENOTTY || errno == ENOTSUP || errno == EINVAL || errno == ENOSYS) return -1;
  throw PosixError(path, errno);
}

[[noreturn]] void RefuseFlags(int missing) {
  std::string letters;
  for (const Flag& f : kUserFlags) {
    if (missing & f.bit) letters += f.letter;
  }
  throw Refusal("This file's flags (chattr +" + letters +
                ") cannot be kept on its copy here: the Vault leaves it as it is");
}

}  // namespace

void KeepFileFlags(int from, const std::string& fromPath, int to, const std::string& toPath) {
  const int had = FlagsOf(from, fromPath);
  if (had < 0) return;
  const int wanted = UserFlagsOf(had);
  if (wanted == 0) return;
  const int made = FlagsOf(to, toPath);
  if (made < 0) RefuseFlags(wanted);
  if ((made & wanted) == wanted) return;
  int flags = made | wanted;
  if (::ioctl(to, FS_IOC_SETFLAGS, &flags) != 0 && errno != EOPNOTSUPP && errno != EINVAL &&
      errno != EPERM) {
    throw PosixError(toPath, errno);
  }
  // Some file systems take the call and leave a flag off.
  const int now = FlagsOf(to, toPath);
  if (now < 0 || (now & wanted) != wanted) RefuseFlags(wanted & ~(now < 0 ? 0 : now));
}

}  // namespace tresoria
