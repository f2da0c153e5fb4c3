#include "store/files/files.h"

#include "store/base/io_error.h"
#include "store/platform/system.h"

namespace tresoria {

const char kWorkFilePrefix[] = ".tresoria-";
const char kWorkFileSuffix[] = ".tmp";

bool FileExistsAt(Env* env, const std::string& path) {
  // The platform would stop reading the name at a NUL and answer for another file.
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  FileInfo info;
  try {
    if (!env->Stat(path, &info, /*follow=*/true)) return false;
  } catch (const IoError& e) {
    // A missing folder on the way, a name too long for any file, and a loop
    // of links all mean that no file is there.
    if (e.IsNotFound() || e.IsTooLong()) return false;
    throw;
  }
  return info.kind == FileKind::kRegular;
}

void CreateEmpty(Env* env, const std::string& path) { env->CreateOrTruncate(path)->Close(); }

bool IsWorkFileName(const std::string& name) {
  const std::string prefix = kWorkFilePrefix;
  const std::string suffix = kWorkFileSuffix;
  return name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) &&
         name.ends_with(suffix);
}

std::string NewWorkFilePrefix() { return kWorkFilePrefix + RandomTag() + "-"; }

}  // namespace tresoria
