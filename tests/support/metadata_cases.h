#ifndef TRESORIA_TESTS_SUPPORT_METADATA_CASES_H_
#define TRESORIA_TESTS_SUPPORT_METADATA_CASES_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/file_state.h"

namespace tresoria::testing {

// Everything about a file that a lock and an unlock must give back.
struct FileMeta {
  std::string bytes;
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  int64_t atimeNs = 0;
  int64_t mtimeNs = 0;
  std::map<std::string, std::string> xattrs;
  int64_t blocks = 0;  // room taken, in 512-byte units; compared apart
  bool operator==(const FileMeta& o) const {
    return bytes == o.bytes && mode == o.mode && uid == o.uid && gid == o.gid &&
           atimeNs == o.atimeNs && mtimeNs == o.mtimeNs && xattrs == o.xattrs;
  }
};

inline void PrintTo(const FileMeta& m, std::ostream* os) {
  *os << "mode " << std::oct << m.mode << std::dec << ", owner " << m.uid << ":" << m.gid
      << ", atime " << m.atimeNs << ", mtime " << m.mtimeNs << ", " << m.bytes.size()
      << " bytes in " << m.blocks << " blocks";
  for (const auto& [name, value] : m.xattrs) *os << ", " << name << " (" << value.size() << ")";
}

inline int64_t Ns(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The bytes, read without moving the access time that is being compared.
inline std::string ReadKeepingAtime(const std::string& path) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC);
  if (fd < 0) return "(cannot be read without touching its access time)";
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

inline FileMeta MetaOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return {ReadKeepingAtime(path), st.st_mode & 07777, st.st_uid,       st.st_gid,
          Ns(st.st_atim),         Ns(st.st_mtim),     AllXattrs(path), st.st_blocks};
}

// An ACL as the kernel stores it in system.posix_acl_access: a version, then
// (tag, permissions, id) entries in tag order.
enum AclTag : uint16_t { kUserObj = 1, kUser = 2, kGroupObj = 4, kMask = 0x10, kOther = 0x20 };
using AclEntries = std::vector<std::pair<std::pair<uint16_t, uint32_t>, uint16_t>>;

inline std::string AclBytes(const AclEntries& entries) {
  std::string out(4, '\0');
  const uint32_t version = 2;
  std::memcpy(out.data(), &version, 4);
  for (const auto& [key, perm] : entries) {
    char e[8];
    std::memcpy(e, &key.first, 2);
    std::memcpy(e + 2, &perm, 2);
    std::memcpy(e + 4, &key.second, 4);
    out.append(e, 8);
  }
  return out;
}

inline AclEntries ParseAcl(const std::string& bytes) {
  AclEntries out;
  for (size_t at = 4; at + 8 <= bytes.size(); at += 8) {
    uint16_t tag, perm;
    uint32_t id;
    std::memcpy(&tag, bytes.data() + at, 2);
    std::memcpy(&perm, bytes.data() + at + 2, 2);
    std::memcpy(&id, bytes.data() + at + 4, 4);
    out.push_back({{tag, tag == kUser ? id : 0xffffffffu}, perm});
  }
  return out;
}

// User 4321 may read and write through a named entry; the group may read.
inline const AclEntries& SharedAcl() {
  static const AclEntries acl = {{{kUserObj, 0xffffffffu}, 6},
                                 {{kUser, 4321}, 6},
                                 {{kGroupObj, 0xffffffffu}, 4},
                                 {{kMask, 0xffffffffu}, 6},
                                 {{kOther, 0xffffffffu}, 0}};
  return acl;
}

// One kind of metadata a user may have on a file. dress() gives it to the
// plain file (bytes written already) or returns why it cannot here.
struct MetadataCase {
  const char* label;
  unsigned umask = 022;
  bool rootOnly = false;  // changing owners needs root
  bool sparse = false;
  std::string (*dress)(const std::string& path) = nullptr;
  struct timespec atime = {1000000000, 123456789};
  struct timespec mtime = {1234567890, 987654321};
};

inline void PrintTo(const MetadataCase& c, std::ostream* os) { *os << c.label; }

inline std::string Chmod(const std::string& path, mode_t mode) {
  return ::chmod(path.c_str(), mode) == 0 ? "" : std::string("chmod: ") + std::strerror(errno);
}
inline std::string Chown(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
  if (::chown(path.c_str(), uid, gid) != 0) return std::string("chown: ") + std::strerror(errno);
  return Chmod(path, mode);  // after the chown, which drops set-id bits
}
inline std::string SetXattr(const std::string& path, const char* name, const std::string& value) {
  if (::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0) return "";
  return std::string(name) + " cannot be set here: " + std::strerror(errno);
}

// Lets the program bind to a low port (cap_net_bind_service=ep), as
// setcap would: only root may.
inline std::string GiveCapability(const std::string& path) {
  const uint32_t cap[5] = {0x02000001u, 1u << 10, 0, 0, 0};
  return SetXattr(path, "security.capability",
                  std::string(reinterpret_cast<const char*>(cap), sizeof cap));
}

inline std::vector<MetadataCase> MetadataCases() {
  std::vector<MetadataCase> cases = {
      {"Tags", 022, false, false,
       [](const std::string& p) {
         const std::string why = SetXattr(p, "user.xdg.tags", "work,secret");
         return why.empty() ? SetXattr(p, "user.xdg.comment", "draft 3, for Anna") : why;
       }},
      {"Acl", 022, false, false,
       [](const std::string& p) {
         return SetXattr(p, "system.posix_acl_access", AclBytes(SharedAcl()));
       }},
      {"Mode0640Umask002", 002, false, false, [](const std::string& p) { return Chmod(p, 0640); }},
      {"Mode0640Umask077", 077, false, false, [](const std::string& p) { return Chmod(p, 0640); }},
      {"Mode0604Umask022", 022, false, false, [](const std::string& p) { return Chmod(p, 0604); }},
      {"OtherOwnerAndGroup", 022, true, false,
       [](const std::string& p) { return Chown(p, 4321, 8765, 0660); }},
      {"SetUidOfAnotherOwner", 022, true, false,
       [](const std::string& p) { return Chown(p, 4321, 4321, 04755); }},
      {"SetGidOfAnotherGroup", 022, true, false,
       [](const std::string& p) { return Chown(p, 0, 8765, 02750); }},
      {"OwnDosAttributes", 022, false, false,
       [](const std::string& p) {
         // As a file server keeps them: a version string, then binary fields.
         return SetXattr(p, "user.DOSATTRIB", std::string("0x20\0\0\x03\0\0\0\x11 \xff", 13));
       }},
      {"TrustedXattr", 022, true, false,
       [](const std::string& p) { return SetXattr(p, "trusted.backup", "kept"); }},
      {"TimesBefore1970",
       022,
       false,
       false,
       [](const std::string&) { return std::string(); },
       {-86400, 500000000},
       {-2, 1}},
      {"Sparse", 022, false, true,
       [](const std::string& p) {
         // Data at the start, in the middle and at the end; holes between.
         const int fd = ::open(p.c_str(), O_WRONLY | O_TRUNC);
         const std::string head = Pattern(5000), mid(4096, 'm');
         bool ok = fd >= 0 && ::pwrite(fd, head.data(), head.size(), 0) == 5000 &&
                   ::pwrite(fd, mid.data(), mid.size(), 1 << 20) == 4096 &&
                   ::pwrite(fd, "end", 3, (4 << 20) - 3) == 3;
         if (fd >= 0) ::close(fd);
         return ok ? std::string() : std::string("cannot write the sparse file");
       }},
      {"SparseToAnUnevenEnd", 022, false, true,
       [](const std::string& p) {
         // The hole runs to an end that falls inside a block.
         const int fd = ::open(p.c_str(), O_WRONLY | O_TRUNC);
         const std::string head = Pattern(5000);
         bool ok = fd >= 0 && ::pwrite(fd, head.data(), head.size(), 0) == 5000 &&
                   ::ftruncate(fd, (1 << 20) + 100) == 0;
         if (fd >= 0) ::close(fd);
         return ok ? std::string() : std::string("cannot write the sparse file");
       }},
  };
  return cases;
}

// The plain file for `c` at `path` with its metadata, or why it cannot be
// made here ("" when made).
inline std::string MakeDressedFile(const MetadataCase& c, const std::string& path) {
  WriteAll(path, Pattern(10000));
  ::chmod(path.c_str(), 0644);
  std::string why = c.dress(path);
  if (why.empty()) {
    const struct timespec times[2] = {c.atime, c.mtime};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) why = "times cannot be set";
  }
  return why;
}

}  // namespace tresoria::testing

#endif  // TRESORIA_TESTS_SUPPORT_METADATA_CASES_H_
