// Names made absolute, "." and ".." resolved as the kernel would: the
// names the index keeps and compares.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>

#include "store/base/paths.h"
#include "store/platform/posix/posix_env.h"
#include "store/platform/posix/posix_error.h"

namespace tresoria {
namespace {

// Whether an absolute name holds nothing to resolve: no "." or ".." segment
// and no doubled "/". Most index lines are such, and are left as they are.
bool PlainAbsolute(const std::string& name) {
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '/' || i + 1 == name.size()) continue;
    const char next = name[i + 1];
    if (next == '/') return false;
    if (next == '.') {
      const size_t dots = i + 2 < name.size() && name[i + 2] == '.' ? 2 : 1;
      const size_t after = i + 1 + dots;
      if (after == name.size() || name[after] == '/') return false;
    }
  }
  return true;
}

// The kernel's ".." is the parent of where the path so far leads: lexical
// for a real folder, the target's parent for a link, and nothing at all
// after a file or a name that leads nowhere, whose rest stays as typed.
std::optional<std::string> ParentStepOf(const std::string& prefix) {
  struct stat st;
  if (::lstat(prefix.c_str(), &st) != 0) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return prefix;
  if (!S_ISLNK(st.st_mode)) return std::nullopt;
  char* real = ::realpath(prefix.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::string target = real;
  ::free(real);
  if (::stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return target;
}

}  // namespace

std::string PosixEnv::AbsoluteName(const std::string& name) {
  if (name.empty()) return name;
  if (name.front() == '/' && PlainAbsolute(name)) return name;
  std::string absolute = name;
  if (name.front() != '/') {
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf) == nullptr) throw PosixError(name, errno);
    absolute = JoinPath(buf, name);
  }
  return ResolveDots(absolute, PathStyle::kPosix, ParentStepOf);
}

}  // namespace tresoria
