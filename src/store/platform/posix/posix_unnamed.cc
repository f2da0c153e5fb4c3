// Working files without a name until they are whole: what a kill leaves of
// one is nothing, not a copy beside the user's file until the next start.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "store/base/paths.h"
#include "store/platform/posix/posix_env.h"
#include "store/platform/posix/posix_error.h"
#include "store/platform/posix/posix_file.h"
#include "store/platform/posix/posix_metadata.h"
#include "store/platform/system.h"

namespace tresoria {

using namespace posix;

namespace {

// The name /proc gives an open file, through which a link reaches it.
std::string ProcName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

std::unique_ptr<WritableFile> PosixEnv::CreateUnnamedIn(Folder& folder, NewFileAccess access,
                                                        FileId* id) {
  const std::string path = JoinPath(folder.path(), "(a working file without a name)");
  const int fd = RetryOnEintr(
      [&] { return ::openat(Fd(folder), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kOwnerOnlyFile); });
  if (fd < 0) {
    // The file system makes no such files (vfat, a share), or the kernel
    // knows no O_TMPFILE (it then takes the folder for the file).
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOTSUP) {
      return nullptr;
    }
    throw PosixError(path, errno);
  }
  auto file = std::make_unique<PosixWritableFile>(fd, path);
  // Naming it goes through /proc (linkat from the descriptor itself needs a
  // privilege): without /proc it could never be named, so none is made.
  struct stat st;
  if (::stat(ProcName(fd).c_str(), &st) != 0) return nullptr;
  // Born with the folder's default ACL, as a named one is: it goes before the
  // first byte does.
  DropInheritedAcl(fd, path);
  const mode_t mode = NewFileMode(access);
  if (mode != kOwnerOnlyFile) SetModeOf(fd, mode, path);
  *id = IdOf(StatOf(fd, path));
  return file;
}

void PosixEnv::NameUniqueIn(Folder& folder, WritableFile& file, const std::string& prefix,
                            const std::string& suffix, std::string* name) {
  const int fd = Fd(file);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = prefix + RandomTag() + suffix;
    if (::linkat(AT_FDCWD, ProcName(fd).c_str(), Fd(folder), candidate.c_str(),
                 AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      throw PosixError(JoinPath(folder.path(), candidate), errno);
    }
    if (auto* ours = dynamic_cast<PosixWritableFile*>(&file)) {
      ours->set_path(JoinPath(folder.path(), candidate));
    }
    *name = candidate;
    return;
  }
  throw PosixError(JoinPath(folder.path(), prefix + suffix), EEXIST);
}

}  // namespace tresoria
