#ifndef TRESORIA_STORE_PLATFORM_POSIX_POSIX_FLAGS_H_
#define TRESORIA_STORE_PLATFORM_POSIX_POSIX_FLAGS_H_

#include <string>

namespace tresoria {

// Gives the empty working file `to` the file flags a user may set on
// `from` (chattr d, A, c, s, u, and C, which copy-on-write file systems take
// only while a file is empty), and reads them back. A flag the working file
// does not keep is refused (Refusal, a plain message) before
// anything changed. A file system without flags has none to keep.
void KeepFileFlags(int from, const std::string& fromPath, int to, const std::string& toPath);

}  // namespace tresoria

#endif  // TRESORIA_STORE_PLATFORM_POSIX_POSIX_FLAGS_H_
