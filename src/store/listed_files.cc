// The start-up check of the vault's files: one read of each folder stands in
// for one existence test per listed file.
#include <unordered_map>

#include "store/files.h"
#include "store/io_error.h"
#include "store/paths.h"
#include "store/vault_index.h"

namespace tresoria {
namespace {

// Below this many listed names a folder's names are tested one by one: a
// read of the whole folder would cost more than the few tests.
constexpr size_t kFewestForARead = 8;
// A read stops after this many entries per listed name (plus a floor), so a
// folder of a million entries holding a few listed files is never read whole;
// the names not met by then are tested one by one.
constexpr size_t kEntriesPerName = 32;
constexpr size_t kEntriesAnyway = 1024;

// A listed file that cannot be reached for any reason (a device not ready, a
// share offline, a folder on the way that refuses us or fails to read) is as
// missing to the user as one deleted: the check says so instead of stopping.
bool ListedFileThere(Env* env, const std::string& line) {
  try {
    return FileExistsAt(env, line);
  } catch (const IoError&) {
    return false;
  }
}

// Whether a line can be looked up by a read of its folder: it names a file in
// a folder, not the folder itself, and holds no byte the platform would stop
// reading the folder's name at.
bool ByFolder(const std::string& line) {
  if (line.empty() || IsCutIndexLine(line) || line.find('\0') != std::string::npos) return false;
  const std::string base = BaseName(line);
  return !base.empty() && base != "." && base != "..";
}

// Whether every line (all naming files in `dir`) names an existing file.
bool AllThereIn(Env* env, const std::string& dir, const std::vector<std::string>& lines) {
  std::vector<FileKind> kinds(lines.size(), FileKind::kOther);
  if (lines.size() >= kFewestForARead) {
    std::vector<std::string> names;
    names.reserve(lines.size());
    for (const std::string& line : lines) names.push_back(BaseName(line));
    try {
      kinds = env->KindsInFolder(dir, names, lines.size() * kEntriesPerName + kEntriesAnyway);
    } catch (const IoError&) {
      // Unreadable but searchable, gone, or failing: each test below finds out.
    }
  }
  bool all = true;
  for (size_t i = 0; i < lines.size(); ++i) {
    // A regular entry is there and a folder is no file; anything else (a
    // link, a name the read did not meet) is settled by the file's own test.
    if (kinds[i] == FileKind::kRegular) continue;
    if (kinds[i] == FileKind::kDirectory || !ListedFileThere(env, lines[i])) all = false;
  }
  return all;
}

}  // namespace

bool AllListedFilesExist(const StoreContext& ctx) {
  // The whole index is read before any file is tested, so a failure to read
  // any line is still reported.
  std::unordered_map<std::string, std::vector<std::string>> byFolder;
  std::vector<std::string> alone;
  LoadIndex(ctx, [&](const std::string& line) {
    if (ByFolder(line)) {
      byFolder[DirName(line)].push_back(line);
    } else {
      alone.push_back(line);
    }
  });
  bool all = true;
  for (const auto& [dir, lines] : byFolder) {
    if (!AllThereIn(ctx.env, dir, lines)) all = false;
  }
  for (const std::string& line : alone) {
    if (!ListedFileThere(ctx.env, line)) all = false;
  }
  return all;
}

}  // namespace tresoria
