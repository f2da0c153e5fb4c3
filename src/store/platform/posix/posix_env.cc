#include "store/platform/posix/posix_env.h"

#include <sys/stat.h>

#include "store/platform/posix/posix_file.h"

namespace tresoria {

PosixEnv::PosixEnv(unsigned umask) : umask_(umask & 0777) {}

Env* Env::Default() {
  static PosixEnv env([] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<unsigned>(mask);
  }());
  return &env;
}

unsigned PosixEnv::NewFileMode(NewFileAccess access) const {
  // The process umask may differ from ours; the mode is set outright.
  return access == NewFileAccess::kOwnerOnly ? posix::kOwnerOnlyFile : (0666 & ~umask_);
}

}  // namespace tresoria
