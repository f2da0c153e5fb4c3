#include "store/paths.h"

namespace tresoria {
namespace {

bool IsSeparator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::kWindows && c == '\\');
}

// Length of the drive prefix ("C:"), 0 where there is none.
size_t DriveLength(const std::string& path, PathStyle style) {
  if (style != PathStyle::kWindows || path.size() < 2 || path[1] != ':') return 0;
  const char c = path[0];
  return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) ? 2 : 0;
}

// Where the last component starts.
size_t LastComponent(const std::string& path, PathStyle style) {
  const size_t drive = DriveLength(path, style);
  for (size_t i = path.size(); i > drive; --i) {
    if (IsSeparator(path[i - 1], style)) return i;
  }
  return drive;
}

}  // namespace

std::string DirName(const std::string& path, PathStyle style) {
  const size_t drive = DriveLength(path, style);
  const size_t start = LastComponent(path, style);
  if (start == drive) return path.substr(0, drive);  // "" or "C:"
  // A name right below the root keeps the root's separator.
  if (start == drive + 1) return path.substr(0, start);
  return path.substr(0, start - 1);
}

std::string BaseName(const std::string& path, PathStyle style) {
  return path.substr(LastComponent(path, style));
}

std::string JoinPath(const std::string& dir, const std::string& name, PathStyle style) {
  if (dir.empty() || IsSeparator(dir.back(), style) || (DriveLength(dir, style) == dir.size())) {
    return dir + name;
  }
  return dir + (style == PathStyle::kWindows ? "\\" : "/") + name;
}

}  // namespace tresoria
