#include "store/platform/posix_metadata.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "store/platform/posix_error.h"

namespace tresoria {
namespace {

bool InOurGroups(gid_t gid) {
  if (gid == ::getegid()) return true;
  const int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  const int got = ::getgroups(n, groups.data());
  for (int i = 0; i < got; ++i) {
    if (groups[static_cast<size_t>(i)] == gid) return true;
  }
  return false;
}

// A value read whole into *out: the size is asked first, and asked again if
// the value grew in between. Returns 0 or the errno of the failure.
template <typename Call>
int ReadSized(Call call, std::string* out) {
  while (true) {
    const ssize_t size = call(nullptr, 0);
    if (size < 0) return errno;
    out->resize(static_cast<size_t>(size));
    const ssize_t got = call(out->data(), out->size());
    if (got >= 0) {
      out->resize(static_cast<size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
}

}  // namespace

bool IsForeignOwner(const struct stat& st) {
  if (::geteuid() == 0) return false;
  return st.st_uid != ::geteuid() || !InOurGroups(st.st_gid);
}

void KeepOwner(int to, const struct stat& st) {
  struct stat own;
  if (::fstat(to, &own) != 0) throw PosixError("", errno);
  if (own.st_uid == st.st_uid && own.st_gid == st.st_gid) return;
  if (::fchown(to, st.st_uid, st.st_gid) != 0) throw PosixError("", errno);
}

void CopyXattrs(int from, int to, bool (*skip)(std::string_view name)) {
  std::string names;
  int err = ReadSized([&](char* buf, size_t n) { return ::flistxattr(from, buf, n); }, &names);
  if (err == ENOTSUP) return;  // a volume without them has none to copy
  if (err != 0) throw PosixError("", err);
  for (size_t at = 0; at < names.size();) {
    const std::string name = names.c_str() + at;
    at += name.size() + 1;
    if (name.empty() || skip(name)) continue;
    std::string value;
    err = ReadSized([&](char* buf, size_t n) { return ::fgetxattr(from, name.c_str(), buf, n); },
                    &value);
    if (err == ENODATA) continue;  // removed since it was listed
    if (err != 0) throw PosixError("", err);
    if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) == 0) continue;
    err = errno;
    // Only root sets trusted.* and a file's capabilities; a user's copy goes
    // without them, as a user's own copy would.
    if (!name.starts_with("user.") && (err == EPERM || err == EACCES || err == ENOTSUP)) continue;
    throw PosixError("", err);
  }
}

}  // namespace tresoria
