#include "store/platform/posix/posix_metadata.h"

#include <pthread.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "store/platform/posix/posix_error.h"

namespace tresoria {
namespace {

// Who this process is. The program never changes it; a test's forked child
// may, so a fork makes the next call read it anew.
struct Credentials {
  uid_t euid = 0;
  gid_t egid = 0;
  std::vector<gid_t> groups;
};

std::mutex& CredentialsMutex() {
  static std::mutex m;
  return m;
}
std::atomic<bool> g_credentialsRead{false};
Credentials g_credentials;

void ForgetCredentials() { g_credentialsRead.store(false, std::memory_order_relaxed); }

// Once read, the record stays as it is in this process; only a forked
// child, still alone in its process, reads it again.
const Credentials& Ours() {
  if (g_credentialsRead.load(std::memory_order_acquire)) return g_credentials;
  std::lock_guard<std::mutex> hold(CredentialsMutex());
  if (!g_credentialsRead.load(std::memory_order_relaxed)) {
    static const bool watched = ::pthread_atfork(nullptr, nullptr, ForgetCredentials) == 0;
    (void)watched;
    Credentials c;
    c.euid = ::geteuid();
    c.egid = ::getegid();
    const int n = ::getgroups(0, nullptr);
    if (n > 0) {
      c.groups.resize(static_cast<size_t>(n));
      const int got = ::getgroups(n, c.groups.data());
      c.groups.resize(got > 0 ? static_cast<size_t>(got) : 0);
    }
    g_credentials = std::move(c);
    g_credentialsRead.store(true, std::memory_order_release);
  }
  return g_credentials;
}

bool InOurGroups(const Credentials& us, gid_t gid) {
  if (gid == us.egid) return true;
  for (gid_t g : us.groups) {
    if (g == gid) return true;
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

IoError NoRoomForAttributes() {
  return IoError::WithMessage(
      ErrorKind::kOther, E2BIG,
      "This file's extended attributes leave no room for the Vault's own on its copy", "");
}

uid_t OurUid() { return Ours().euid; }

bool IsForeignOwner(const struct stat& st) {
  const Credentials& us = Ours();
  if (us.euid == 0) return false;
  return st.st_uid != us.euid || !InOurGroups(us, st.st_gid);
}

void KeepOwner(int to, const struct stat& st, const std::string& path) {
  struct stat own;
  if (::fstat(to, &own) != 0) throw PosixError(path, errno);
  if (own.st_uid == st.st_uid && own.st_gid == st.st_gid) return;
  if (::fchown(to, st.st_uid, st.st_gid) != 0) throw PosixError(path, errno);
}

namespace {

constexpr char kAccessAcl[] = "system.posix_acl_access";
constexpr char kCapability[] = "security.capability";

// The names in a list of xattr names as flistxattr gives it.
std::vector<std::string> NamesIn(const std::string& list) {
  std::vector<std::string> names;
  for (size_t at = 0; at < list.size();) {
    std::string name = list.c_str() + at;
    at += name.size() + 1;
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

// The names on the file; none where its volume keeps none.
std::vector<std::string> XattrNames(int fd, const std::string& path) {
  std::string list;
  const int err = ReadSized([&](char* buf, size_t n) { return ::flistxattr(fd, buf, n); }, &list);
  if (err == ENOTSUP) return {};
  if (err != 0) throw PosixError(path, err);
  return NamesIn(list);
}

}  // namespace

void CopyXattrs(int from, const std::string& fromPath, int to, const std::string& toPath,
                bool (*skip)(std::string_view name)) {
  const std::vector<std::string> names = XattrNames(from, fromPath);
  std::vector<std::string> kept;
  for (const std::string& name : names) {
    if (skip(name)) continue;
    std::string value;
    int err = ReadSized(
        [&](char* buf, size_t n) { return ::fgetxattr(from, name.c_str(), buf, n); }, &value);
    if (err == ENODATA) continue;  // removed since it was listed
    if (err != 0) throw PosixError(fromPath, err);
    kept.push_back(name);
    if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) == 0) continue;
    err = errno;
    if (name == kCapability && (err == EPERM || err == EACCES)) {
      // Without it the program would come back unable to do what it did.
      throw Refusal(
          "This file's capabilities (security.capability) can only be given back by an "
          "administrator: the Vault leaves it as it is");
    }
    // Only root sets trusted.* and security labels; a user's copy goes
    // without them, as a user's own copy would.
    if (!name.starts_with("user.") && (err == EPERM || err == EACCES || err == ENOTSUP)) continue;
    if (err == ENOSPC || err == E2BIG) throw NoRoomForAttributes();
    throw PosixError(toPath, err);
  }
  // What the copy was born with beside them (the folder's default ACL, say)
  // goes: the copy holds the original's entries and no more.
  for (const std::string& name : XattrNames(to, toPath)) {
    if (skip(name) || std::find(kept.begin(), kept.end(), name) != kept.end()) continue;
    if (::fremovexattr(to, name.c_str()) == 0 || errno == ENODATA) continue;
    const int err = errno;
    // A security label the system gives every file is not ours to take.
    if (!name.starts_with("user.") && name != kAccessAcl &&
        (err == EPERM || err == EACCES || err == ENOTSUP)) {
      continue;
    }
    throw PosixError(toPath, err);
  }
}

void DropInheritedAcl(int fd, const std::string& path) {
  if (::fremovexattr(fd, kAccessAcl) == 0) return;
  if (errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP) return;
  throw PosixError(path, errno);
}

}  // namespace tresoria
