// The start-up check of the vault's files: one read of each folder stands in
// for one existence test per listed file.
#include <string_view>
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

// Where the name of a listed file starts in its line, or npos when the line
// cannot be looked up by a read of its folder: it must name a file in a
// folder, not the folder itself, and hold no byte the platform would stop
// reading the folder's name at.
size_t NameAt(const std::string& line) {
  if (line.empty() || IsCutIndexLine(line) || line.find('\0') != std::string::npos) {
    return std::string::npos;
  }
  const size_t at = BaseNameAt(line);
  const std::string_view base = std::string_view(line).substr(at);
  return base.empty() || base == "." || base == ".." ? std::string::npos : at;
}

// Listed files of one folder, their lines end to end in one buffer (no
// allocation per line), and where each line ends and its name starts.
struct FolderLines {
  std::string text;
  std::vector<size_t> ends;
  std::vector<size_t> nameAt;

  void Add(const std::string& line, size_t at) {
    nameAt.push_back(text.size() + at);
    text += line;
    ends.push_back(text.size());
  }
  size_t Count() const { return ends.size(); }
  std::string_view Line(size_t i) const {
    const size_t start = i == 0 ? 0 : ends[i - 1];
    return std::string_view(text).substr(start, ends[i] - start);
  }
  std::string_view Name(size_t i) const {
    return std::string_view(text).substr(nameAt[i], ends[i] - nameAt[i]);
  }
};

// Whether every line of `folder` (in `dir`) names an existing file.
bool AllThereIn(Env* env, const std::string& dir, const FolderLines& folder) {
  const size_t count = folder.Count();
  std::vector<FileKind> kinds(count, FileKind::kOther);
  if (count >= kFewestForARead) {
    std::vector<std::string_view> names;
    names.reserve(count);
    for (size_t i = 0; i < count; ++i) names.push_back(folder.Name(i));
    try {
      kinds = env->KindsInFolder(dir, names, count * kEntriesPerName + kEntriesAnyway);
    } catch (const IoError&) {
      // Unreadable but searchable, gone, or failing: each test below finds out.
    }
  }
  bool all = true;
  for (size_t i = 0; i < count; ++i) {
    // A regular entry is there and a folder is no file; anything else (a
    // link, a name the read did not meet) is settled by the file's own test.
    if (kinds[i] == FileKind::kRegular) continue;
    if (kinds[i] == FileKind::kDirectory || !ListedFileThere(env, std::string(folder.Line(i)))) {
      all = false;
    }
  }
  return all;
}

}  // namespace

bool AllListedFilesExist(const StoreContext& ctx) {
  // The whole index is read before any file is tested, so a failure to read
  // any line is still reported. Lines sharing a folder part (everything
  // before the name) share a folder; an index lists a folder's files mostly
  // one after another, so the last folder is tried first.
  std::unordered_map<std::string, FolderLines> byFolder;
  FolderLines* last = nullptr;
  std::string_view lastPart;
  std::vector<std::string> alone;
  LoadIndex(ctx, [&](const std::string& line) {
    const size_t at = NameAt(line);
    if (at == std::string::npos) {
      alone.push_back(line);
      return;
    }
    const std::string_view part = std::string_view(line).substr(0, at);
    if (last == nullptr || part != lastPart) {
      auto [it, added] = byFolder.try_emplace(std::string(part));
      last = &it->second;
      lastPart = it->first;
    }
    last->Add(line, at);
  });
  bool all = true;
  for (const auto& [part, folder] : byFolder) {
    if (!AllThereIn(ctx.env, DirName(std::string(folder.Line(0))), folder)) all = false;
  }
  for (const std::string& line : alone) {
    if (!ListedFileThere(ctx.env, line)) all = false;
  }
  return all;
}

}  // namespace tresoria
