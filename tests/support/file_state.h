#ifndef TRESORIA_TESTS_SUPPORT_FILE_STATE_H_
#define TRESORIA_TESTS_SUPPORT_FILE_STATE_H_

#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_env.h"

namespace tresoria::testing {

// The mark's two names on POSIX: a shifted file's, which releases from
// before sealing read, and a sealed file's.
inline constexpr char kShiftedMark[] = "user.tresoria.locked";
inline constexpr char kSealedMark[] = "user.tresoria.sealed";

#ifdef _WIN32
// Windows has no extended attributes of this kind: none is ever there.
inline std::optional<std::string> Xattr(const std::string&, const char*) { return std::nullopt; }
inline std::map<std::string, std::string> AllXattrs(const std::string&) { return {}; }

// What stands for the mode on Windows: the file's attributes.
using mode_t = unsigned;
inline mode_t ModeOf(const std::string& path) {
  const DWORD attrs = GetFileAttributesW(std::filesystem::path(path).wstring().c_str());
  return attrs == INVALID_FILE_ATTRIBUTES ? 0 : attrs;
}
#else
// An extended attribute of the file itself, read without the store's layer.
inline std::optional<std::string> Xattr(const std::string& path, const char* name) {
  char buf[4096];
  ssize_t n = ::lgetxattr(path.c_str(), name, buf, sizeof buf);
  if (n < 0) return std::nullopt;
  return std::string(buf, static_cast<size_t>(n));
}

inline std::map<std::string, std::string> AllXattrs(const std::string& path) {
  std::map<std::string, std::string> out;
  char names[4096];
  ssize_t n = ::llistxattr(path.c_str(), names, sizeof names);
  for (ssize_t i = 0; i < n; i += static_cast<ssize_t>(std::strlen(names + i)) + 1) {
    out[names + i] = Xattr(path, names + i).value_or("?");
  }
  return out;
}

inline mode_t ModeOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}
#endif

// What a locked file carries beside its bytes, read on each platform in its
// own terms: the mark, hidden and read-only.
struct LockedTraits {
  bool marked = false;
  bool hidden = false;
  bool readOnly = false;
  bool operator==(const LockedTraits&) const = default;
};
inline void PrintTo(const LockedTraits& t, std::ostream* os) {
  *os << "marked " << t.marked << ", hidden " << t.hidden << ", read-only " << t.readOnly;
}
inline LockedTraits TraitsOf(const std::string& path) {
  LockedTraits t;
#ifdef _WIN32
  const mode_t attrs = ModeOf(path);
  t.hidden = (attrs & FILE_ATTRIBUTE_HIDDEN) != 0;
  t.readOnly = (attrs & FILE_ATTRIBUTE_READONLY) != 0;
  // The mark is a stream (or, under Wine, its stand-in): read it as the
  // store's layer does.
  auto file = TestEnv()->OpenForReading(path);
  t.marked = TestEnv()->IsMarked(*file);
  file->Close();
#else
  t.marked = Xattr(path, kShiftedMark).has_value() || Xattr(path, kSealedMark).has_value();
  t.hidden = Xattr(path, "user.DOSATTRIB").has_value();
  t.readOnly = (ModeOf(path) & 0222) == 0;
#endif
  return t;
}
inline LockedTraits Locked() { return {true, true, true}; }
inline LockedTraits Plain() { return {}; }

// Everything a refused or cancelled operation must leave as it was: every
// entry below a folder with its bytes (or link target), mode and xattrs.
struct Entry {
  std::string bytes;
  mode_t mode;
  std::map<std::string, std::string> xattrs;
  bool operator==(const Entry&) const = default;
};
using Tree = std::map<std::string, Entry>;

// Readable failure output: the mode, the xattrs and the first bytes.
inline void PrintTo(const Entry& e, std::ostream* os) {
  *os << "mode " << std::oct << e.mode << std::dec << ", " << e.bytes.size() << " bytes \""
      << e.bytes.substr(0, 40) << "\"";
  for (const auto& [name, value] : e.xattrs) *os << ", " << name << "=" << value;
}

inline Tree SnapshotTree(const std::string& root) {
  Tree tree;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = e.path().string();
    Entry entry{"", ModeOf(path), AllXattrs(path)};
    if (e.is_symlink()) {
      entry.bytes = "-> " + std::filesystem::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      entry.bytes = ReadAll(path);
    }
    tree[path.substr(root.size())] = entry;
  }
  return tree;
}

// Working files (ours by their names) in `dir`.
inline std::vector<std::string> WorkFilesIn(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(".tresoria-") && name.ends_with(".tmp")) found.push_back(name);
  }
  return found;
}

// `plain` with every byte shifted up by `delta`.
inline std::string Shifted(std::string plain, unsigned char delta) {
  for (char& c : plain) c = static_cast<char>(static_cast<unsigned char>(c) + delta);
  return plain;
}

// `size` bytes in which every byte value turns up once `size` reaches 256.
inline std::string Pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
  return s;
}

}  // namespace tresoria::testing

#endif  // TRESORIA_TESTS_SUPPORT_FILE_STATE_H_
