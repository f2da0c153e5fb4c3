#ifndef TRESORIA_STORE_PATHS_H_
#define TRESORIA_STORE_PATHS_H_

#include <string>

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

// `name` inside `dir`: a separator goes between them unless `dir` is "", ends
// with one already, or (Windows) is a bare drive.
std::string JoinPath(const std::string& dir, const std::string& name,
                     PathStyle style = kNativePathStyle);

}  // namespace tresoria

#endif  // TRESORIA_STORE_PATHS_H_
