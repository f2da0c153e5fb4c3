// One read of a folder in place of one stat per listed name: the start-up
// check of a large vault costs what listing its folders costs.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "store/base/name_hash.h"
#include "store/platform/posix/posix_env.h"
#include "store/platform/posix/posix_error.h"
#include "store/platform/posix/posix_file.h"

namespace tresoria {
namespace {

// The record getdents64 fills, as the kernel lays it out.
struct LinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

FileKind KindOfType(unsigned char type) {
  switch (type) {
    case DT_REG:
      return FileKind::kRegular;
    case DT_DIR:
      return FileKind::kDirectory;
    case DT_LNK:
      return FileKind::kSymlink;
    default:
      return FileKind::kOther;  // DT_UNKNOWN among them: the listing does not say
  }
}

// Closes the folder however the read ends.
struct OpenFolderFd {
  int fd;
  ~OpenFolderFd() { ::close(fd); }
};

// File systems that change a folder's change time with every entry added,
// removed or renamed in it, and with every change to the folder itself, and
// keep that time to the nanosecond. Network shares (their server's clock and
// caching) and file systems in user space (times as each one pleases) are
// left out: their folders are read at every check.
bool TimesFollowEntries(decltype(statfs::f_type) type) {
  switch (static_cast<uint32_t>(type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // f2fs
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<FolderStamp> PosixEnv::StampOfFolder(const std::string& dir) {
  const std::string& path = dir.empty() ? std::string(".") : dir;
  struct stat st;
  struct statfs fs;
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  if (::statfs(path.c_str(), &fs) != 0 || !TimesFollowEntries(fs.f_type)) return std::nullopt;
  const FileInfo info = posix::InfoFromStat(st);
  return FolderStamp{info.id, info.modifiedNs, info.changedNs};
}

std::vector<FileKind> PosixEnv::KindsInFolder(const std::string& dir,
                                              const std::vector<std::string_view>& names,
                                              size_t mostEntries) {
  std::vector<FileKind> kinds(names.size(), FileKind::kOther);
  // Each name once, in a table of open slots (a folder's worth of names in
  // one allocation); a name listed twice takes its first copy's answer.
  size_t slots = 16;
  while (slots < 2 * names.size()) slots *= 2;
  constexpr size_t kEmpty = static_cast<size_t>(-1);
  std::vector<size_t> table(slots, kEmpty);
  std::vector<size_t> first(names.size());
  // Each name's hash kept beside it: a probe past another name's slot seldom
  // needs to compare the names.
  std::vector<uint64_t> hashes(names.size());
  auto slotOf = [&](std::string_view name, uint64_t h) {
    size_t at = h & (slots - 1);
    while (table[at] != kEmpty && (hashes[table[at]] != h || names[table[at]] != name)) {
      at = (at + 1) & (slots - 1);
    }
    return at;
  };
  size_t unmet = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    hashes[i] = NameHash(names[i]);
    const size_t at = slotOf(names[i], hashes[i]);
    if (table[at] == kEmpty) {
      table[at] = i;
      ++unmet;
    }
    first[i] = table[at];
  }

  const std::string& path = dir.empty() ? std::string(".") : dir;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw PosixError(path, errno);
  const OpenFolderFd closer{fd};

  alignas(LinuxDirent64) char buf[64 << 10];
  size_t entries = 0;
  while (unmet > 0 && entries < mostEntries) {
    const long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw PosixError(path, errno);
    if (n == 0) break;
    for (long at = 0; at < n && unmet > 0 && entries < mostEntries;) {
      const auto* e = reinterpret_cast<const LinuxDirent64*>(buf + at);
      at += e->d_reclen;
      const std::string_view name(e->d_name);
      if (name == "." || name == "..") continue;
      ++entries;
      const size_t slot = slotOf(name, NameHash(name));
      if (table[slot] == kEmpty) continue;
      kinds[table[slot]] = KindOfType(e->d_type);
      --unmet;
    }
  }
  for (size_t i = 0; i < names.size(); ++i) kinds[i] = kinds[first[i]];
  return kinds;
}

}  // namespace tresoria
