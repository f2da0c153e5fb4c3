#include "store/base/paths.h"

namespace tresoria {
namespace {

bool IsSeparator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::kWindows && c == '\\');
}

// Length of the drive prefix ("C:"), 0 where there is none.
size_t DriveLength(std::string_view path, PathStyle style) {
  if (style != PathStyle::kWindows || path.size() < 2 || path[1] != ':') return 0;
  const char c = path[0];
  return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) ? 2 : 0;
}

// Where the last component starts.
size_t LastComponent(std::string_view path, PathStyle style) {
  if (style == PathStyle::kPosix) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
  }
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

size_t BaseNameAt(std::string_view path, PathStyle style) { return LastComponent(path, style); }

std::string JoinPath(const std::string& dir, const std::string& name, PathStyle style) {
  if (dir.empty() || IsSeparator(dir.back(), style) || (DriveLength(dir, style) == dir.size())) {
    return dir + name;
  }
  return dir + (style == PathStyle::kWindows ? "\\" : "/") + name;
}

namespace {

// How long the root of an absolute name is: "/", "C:\\", or "\\\\server\\share\\"
// (its separator included when there is one); 0 for a relative name.
size_t RootLength(const std::string& path, PathStyle style) {
  if (style == PathStyle::kPosix) return !path.empty() && path[0] == '/' ? 1 : 0;
  const size_t drive = DriveLength(path, style);
  if (drive > 0) return path.size() > 2 && IsSeparator(path[2], style) ? 3 : 0;
  if (path.size() < 2 || !IsSeparator(path[0], style) || !IsSeparator(path[1], style)) return 0;
  // A share: the server and the share's name belong to the root.
  size_t i = 2;
  for (int part = 0; part < 2; ++part) {
    while (i < path.size() && !IsSeparator(path[i], style)) ++i;
    if (i < path.size()) ++i;
  }
  return i;
}

}  // namespace

std::string ResolveDots(const std::string& path, PathStyle style, const ParentStep& step) {
  const bool windows = style == PathStyle::kWindows;
  if (windows && path.size() >= 4 && IsSeparator(path[0], style) && IsSeparator(path[1], style) &&
      (path[2] == '?' || path[2] == '.') && IsSeparator(path[3], style)) {
    return path;  // the platform takes such a name as it stands
  }
  const size_t rootLength = RootLength(path, style);
  if (rootLength == 0) return path;
  // Separators stay as they were typed ("C:/w" and "C:\\w" alike): only the
  // segments change.
  const char sep = windows ? '\\' : '/';
  std::string root = path.substr(0, rootLength);
  if (!IsSeparator(root.back(), style)) root += sep;

  std::string out = root;
  bool folder = false;  // the name ends as a folder's does
  size_t i = rootLength;
  while (i <= path.size()) {
    size_t end = i;
    while (end < path.size() && !IsSeparator(path[end], style)) ++end;
    const std::string segment = path.substr(i, end - i);
    folder = segment.empty() || segment == "." || segment == "..";
    if (segment == "..") {
      std::optional<std::string> from = out.size() > root.size() && step ? step(out) : out;
      if (!from) {
        // The rest as it stands, after what was resolved so far.
        out = JoinPath(out, path.substr(i), style);
        return out;
      }
      const std::string fromRoot = from->substr(0, RootLength(*from, style));
      out = from->size() > fromRoot.size() ? DirName(*from, style) : fromRoot;
      if (out.size() < fromRoot.size()) out = fromRoot;
    } else if (!folder) {
      if (!IsSeparator(out.back(), style)) out += i > 0 ? path[i - 1] : sep;
      out += segment;
    }
    if (end == path.size()) break;
    i = end + 1;
  }
  if (folder && !IsSeparator(out.back(), style)) out += sep;
  return out;
}

bool IsResolvedName(const std::string& path, PathStyle style) {
  return RootLength(path, style) > 0 && ResolveDots(path, style) == path;
}

}  // namespace tresoria
