// The start-up check of the vault's files: one read of each folder stands in
// for one existence test per listed file.
#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "store/checked_folders.h"
#include "store/context.h"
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
size_t NameAt(std::string_view line) {
  if (line.empty() || IsCutIndexLine(line) || line.find('\0') != std::string_view::npos) {
    return std::string_view::npos;
  }
  const size_t at = BaseNameAt(line);
  const std::string_view base = line.substr(at);
  return base.empty() || base == "." || base == ".." ? std::string_view::npos : at;
}

// The listed files of one folder: their folder part and their names, each
// name a view into its own line, which is the part followed by the name.
struct FolderLines {
  std::string_view part;
  std::vector<std::string_view> names;

  std::string Line(size_t i) const {
    return std::string(names[i].data() - part.size(), part.size() + names[i].size());
  }
};

// What the check knows of the folders before it and learns of them as it
// goes.
struct FolderRecords {
  const CheckedFolders before;
  CheckedFolders now;
  std::time_t time;
};

// Whether every line of `folder` names an existing file. A folder whose
// stamp and listed names are as the last check recorded them, all regular
// files then, is not read again: its entries have not changed since.
bool AllThereIn(Env* env, const FolderLines& folder, FolderRecords& records) {
  const size_t count = folder.names.size();
  std::vector<FileKind> kinds(count, FileKind::kOther);
  if (count >= kFewestForARead) {
    const std::string dir = DirName(folder.Line(0));
    // Taken before the read: a change during it leaves the folder a stamp
    // other than the one recorded.
    const std::optional<FolderStamp> stamp = env->StampOfFolder(dir);
    std::optional<CheckedFolder> found;
    if (stamp && SettledBy(stamp->modifiedNs, stamp->changedNs, records.time)) {
      found = CheckedFolder{*stamp, count, NamesHash(folder.names)};
      if (records.before.Holds(folder.part, *found)) {
        records.now.Add(folder.part, *found);
        return true;
      }
    }
    try {
      kinds = env->KindsInFolder(dir, folder.names, count * kEntriesPerName + kEntriesAnyway);
    } catch (const IoError&) {
      // Unreadable but searchable, gone, or failing: each test below finds out.
    }
    if (found && std::all_of(kinds.begin(), kinds.end(),
                             [](FileKind k) { return k == FileKind::kRegular; })) {
      records.now.Add(folder.part, *found);
    }
  }
  bool all = true;
  for (size_t i = 0; i < count; ++i) {
    // A regular entry is there and a folder is no file; anything else (a
    // link, a name the read did not meet) is settled by the file's own test.
    if (kinds[i] == FileKind::kRegular) continue;
    if (kinds[i] == FileKind::kDirectory || !ListedFileThere(env, folder.Line(i))) {
      all = false;
    }
  }
  return all;
}

bool AllThere(Env* env, const IndexLines& index, FolderRecords& records) {
  // Lines sharing a folder part (everything before the name) share a folder;
  // an index lists a folder's files mostly one after another, so the last
  // folder is tried first. Folders are read in the order first listed.
  std::unordered_map<std::string_view, size_t> byPart;
  std::vector<FolderLines> folders;
  std::vector<size_t> alone;
  FolderLines* last = nullptr;
  std::string_view lastPart;
  for (size_t i = 0; i < index.Count(); ++i) {
    const std::string_view line = index.Line(i);
    const size_t at = NameAt(line);
    if (at == std::string_view::npos) {
      alone.push_back(i);
      continue;
    }
    const std::string_view part = line.substr(0, at);
    if (last == nullptr || part != lastPart) {
      auto [it, added] = byPart.try_emplace(part, folders.size());
      if (added) folders.push_back({part, {}});
      last = &folders[it->second];
      lastPart = part;
    }
    last->names.push_back(line.substr(at));
  }
  bool all = true;
  for (const FolderLines& folder : folders) {
    if (!AllThereIn(env, folder, records)) all = false;
  }
  for (const size_t i : alone) {
    if (!ListedFileThere(env, std::string(index.Line(i)))) all = false;
  }
  return all;
}

}  // namespace

bool AllListedFilesExist(const StoreContext& ctx) {
  // The whole index is read before any file is tested, so a failure to read
  // any line is still reported. The check reads the file itself, never lines
  // an earlier reader left; only a read begun ahead for it at start, of the
  // same file unchanged (ReadIndexAhead).
  ctx.indexReadLeft.reset();
  const StoreGuard held(ctx);
  IndexReader reader(ctx);
  IndexLines index;
  reader.ReadAll(index);
  FolderRecords records{CheckedFolders::Read(ctx), {}, ctx.clock()};
  const bool all = AllThere(ctx.env, index, records);
  records.now.WriteOver(held, records.before);
  reader.LeaveForNextReader(std::move(index));
  return all;
}

}  // namespace tresoria
