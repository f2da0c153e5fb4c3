// One read of a folder in place of one stat per listed name: the start-up
// check of a large vault costs what listing its folders costs.
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <unordered_map>

#include "store/platform/posix_env.h"
#include "store/platform/posix_error.h"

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

}  // namespace

std::vector<FileKind> PosixEnv::KindsInFolder(const std::string& dir,
                                              const std::vector<std::string>& names,
                                              size_t mostEntries) {
  std::vector<FileKind> kinds(names.size(), FileKind::kOther);
  // Each name once; a name listed twice takes its first copy's answer.
  std::unordered_map<std::string_view, size_t> wanted;
  wanted.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) wanted.emplace(names[i], i);

  const std::string& path = dir.empty() ? std::string(".") : dir;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw PosixError(path, errno);
  const OpenFolderFd closer{fd};

  alignas(LinuxDirent64) char buf[64 << 10];
  size_t entries = 0, unmet = wanted.size();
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
      const auto it = wanted.find(name);
      if (it == wanted.end()) continue;
      kinds[it->second] = KindOfType(e->d_type);
      --unmet;
    }
  }
  for (size_t i = 0; i < names.size(); ++i) kinds[i] = kinds[wanted.at(names[i])];
  return kinds;
}

}  // namespace tresoria
