// One read of a folder in place of one stat per listed name: the start-up
// check of a large vault costs what listing its folders costs.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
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

// The statx bit of a mount identity that no later mount takes within the
// boot (Linux 6.8), which glibc 2.36 does not name yet.
constexpr unsigned kStatxMountIdUnique = 0x4000;

// The boot this process runs in, digested (never zero); zero where the
// kernel does not say.
uint64_t BootDigest() {
  static const uint64_t digest = [] {
    const int fd = posix::OpenRetrying("/proc/sys/kernel/random/boot_id", O_RDONLY, 0);
    if (fd < 0) return uint64_t{0};
    char id[64];
    const ssize_t n = posix::RetryOnEintr([&] { return ::read(fd, id, sizeof id); });
    ::close(fd);
    // A boot id is 36 characters of a random UUID and a line end.
    if (n < 36) return uint64_t{0};
    const uint64_t h = NameHash(std::string_view(id, static_cast<size_t>(n)));
    return h == 0 ? uint64_t{1} : h;
  }();
  return digest;
}

// The mount a path is reached through, in this boot. The unique identity is
// never given to another mount until the next boot. The older one (kernels
// before 6.8) goes to the next mount once its mount is gone, so there an
// unmount, an edit and a mount again in one boot can still pass for one
// mounting: the best those kernels tell.
Mounting MountingOf(const struct statx& stx) {
  if ((stx.stx_mask & (kStatxMountIdUnique | STATX_MNT_ID)) == 0) return {};
  return Mounting{stx.stx_mnt_id, BootDigest()};
}

}  // namespace

std::optional<FolderStamp> PosixEnv::StampOfFolder(const std::string& dir) {
  const std::string& path = dir.empty() ? std::string(".") : dir;
  struct statx stx;
  struct statfs fs;
  const unsigned want =
      STATX_TYPE | STATX_INO | STATX_MTIME | STATX_CTIME | STATX_MNT_ID | kStatxMountIdUnique;
  if (::statx(AT_FDCWD, path.c_str(), 0, want, &stx) != 0 || !S_ISDIR(stx.stx_mode)) {
    return std::nullopt;
  }
  const unsigned need = STATX_TYPE | STATX_INO | STATX_MTIME | STATX_CTIME;
  if ((stx.stx_mask & need) != need) return std::nullopt;
  if (::statfs(path.c_str(), &fs) != 0 || !TimesFollowEntries(fs.f_type)) return std::nullopt;
  const auto ns = [](const struct statx_timestamp& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
  };
  // The same identity a stat of it gives (posix::IdOf).
  const FileId id{static_cast<uint64_t>(makedev(stx.stx_dev_major, stx.stx_dev_minor)),
                  static_cast<uint64_t>(stx.stx_ino)};
  return FolderStamp{id, ns(stx.stx_mtime), ns(stx.stx_ctime), MountingOf(stx)};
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
