#ifndef TRESORIA_STORE_BASE_PATHS_H_
#define TRESORIA_STORE_BASE_PATHS_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tresoria {

// How a platform spells paths: POSIX knows only "/"; Windows takes "\" as
// well and puts a drive letter ("C:") before the rest.
enum class PathStyle { kPosix, kWindows };

#ifdef _WIN32
constexpr PathStyle kNativePathStyle = PathStyle::kWindows;
#else
constexpr PathStyle kNativePathStyle = PathStyle::kPosix;
#endif

// The folder part of a path: "" for a bare name (the working directory), the
// root itself ("/", "C:\") for a name right below it, and "C:" for a name
// relative to a drive's own working directory.
std::string DirName(const std::string& path, PathStyle style = kNativePathStyle);

// The last component of a path (everything after the folder part).
std::string BaseName(const std::string& path, PathStyle style = kNativePathStyle);
// Where that component starts: BaseName is path.substr(BaseNameAt(path)).
size_t BaseNameAt(std::string_view path, PathStyle style = kNativePathStyle);

// `name` inside `dir`: a separator goes between them unless `dir` is "", ends
// with one already, or (Windows) is a bare drive.
std::string JoinPath(const std::string& dir, const std::string& name,
                     PathStyle style = kNativePathStyle);

// Called before a ".." takes away the segment that `prefix` (an absolute
// path) ends in: the path `prefix` really stands for when that is another
// (POSIX: a link's target, whose parent is where the kernel goes), `prefix`
// itself when the lexical step is right, or nothing when the rest of the name
// must stay as it stands (a ".." after a file, which names nothing).
using ParentStep = std::function<std::optional<std::string>(const std::string& prefix)>;

// An absolute `path` with its "." segments and doubled separators left out
// and each ".." taking the segment before it away (never the root, a drive
// or a share's root), so that every spelling of one name comes out the same.
// A name that ended in a separator, "." or ".." still ends in a separator: it
// names a folder, never a file. Separators stay as typed; a Windows "\\?\"
// or "\\.\" name comes back as it is. Without `step` every ".." is the
// lexical one.
std::string ResolveDots(const std::string& path, PathStyle style = kNativePathStyle,
                        const ParentStep& step = {});

// Whether `path` is absolute with nothing for ResolveDots to change: no "."
// or ".." segment and no doubled separator. Such a name is the file's own.
bool IsResolvedName(const std::string& path, PathStyle style = kNativePathStyle);

}  // namespace tresoria

#endif  // TRESORIA_STORE_BASE_PATHS_H_
