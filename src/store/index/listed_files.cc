// The start-up check of the vault's files: one read of each folder stands in
// for one existence test per listed file.
#include <algorithm>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "store/base/io_error.h"
#include "store/base/paths.h"
#include "store/files/files.h"
#include "store/hold/context.h"
#include "store/index/checked_folders.h"
#include "store/index/settle.h"
#include "store/index/vault_index.h"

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
  // Stamps this check has taken already, under the same hold and before any
  // read of their folder: each folder is stamped once.
  std::unordered_map<std::string, std::optional<FolderStamp>> stamped = {};

  std::optional<FolderStamp> StampOf(Env* env, const std::string& dir) {
    const auto it = stamped.find(dir);
    return it != stamped.end() ? it->second : env->StampOfFolder(dir);
  }
};

// The kinds of the folder's listed entries as one read of it tells them
// (kOther for every name where it is not read), or nothing where its stamp
// and listed names are as `records.before` holds them: all regular files
// then, and its entries unchanged since. What it finds goes into
// records.now. With `stampedOnly`, a folder with no stamp to record is not
// read.
std::optional<std::vector<FileKind>> KindsOf(Env* env, const FolderLines& folder,
                                             FolderRecords& records, bool stampedOnly = false) {
  const size_t count = folder.names.size();
  std::vector<FileKind> kinds(count, FileKind::kOther);
  if (count < kFewestForARead) return kinds;
  const std::string dir = DirName(folder.Line(0));
  // Taken before the read: a change during it leaves the folder a stamp
  // other than the one recorded.
  const std::optional<FolderStamp> stamp = records.StampOf(env, dir);
  std::optional<CheckedFolder> found;
  if (stamp && SettledBy(stamp->modifiedNs, stamp->changedNs, records.time)) {
    found = CheckedFolder{*stamp, count, NamesHash(folder.names)};
    if (records.before.Holds(folder.part, *found)) {
      records.now.Add(folder.part, *found);
      return std::nullopt;
    }
  } else if (stampedOnly) {
    return kinds;
  }
  try {
    kinds = env->KindsInFolder(dir, folder.names, count * kEntriesPerName + kEntriesAnyway);
  } catch (const IoError&) {
    // Unreadable but searchable, gone, or failing: each file's test finds out.
  }
  if (found &&
      std::all_of(kinds.begin(), kinds.end(), [](FileKind k) { return k == FileKind::kRegular; })) {
    records.now.Add(folder.part, *found);
  }
  return kinds;
}

// Whether every line of `folder` names an existing file; the lines that do
// not go into `missing`.
bool AllThereIn(Env* env, const FolderLines& folder, FolderRecords& records,
                std::vector<std::string>& missing) {
  const std::optional<std::vector<FileKind>> kinds = KindsOf(env, folder, records);
  if (!kinds) return true;
  bool all = true;
  for (size_t i = 0; i < kinds->size(); ++i) {
    // A regular entry is there and a folder is no file; anything else (a
    // link, a name the read did not meet) is settled by the file's own test.
    const FileKind kind = (*kinds)[i];
    if (kind == FileKind::kRegular) continue;
    if (kind == FileKind::kDirectory || !ListedFileThere(env, folder.Line(i))) {
      all = false;
      missing.push_back(folder.Line(i));
    }
  }
  return all;
}

// The index's lines by folder, and the lines no folder read can settle.
struct Grouped {
  std::vector<FolderLines> folders;
  std::vector<size_t> alone;
};

Grouped GroupByFolder(const IndexLines& index) {
  // Lines sharing a folder part (everything before the name) share a folder;
  // an index lists a folder's files mostly one after another, so the last
  // folder is tried first. Folders keep the order they are first listed in.
  std::unordered_map<std::string_view, size_t> byPart;
  Grouped grouped;
  FolderLines* last = nullptr;
  std::string_view lastPart;
  for (size_t i = 0; i < index.Count(); ++i) {
    const std::string_view line = index.Line(i);
    const size_t at = NameAt(line);
    if (at == std::string_view::npos) {
      grouped.alone.push_back(i);
      continue;
    }
    const std::string_view part = line.substr(0, at);
    if (last == nullptr || part != lastPart) {
      auto [it, added] = byPart.try_emplace(part, grouped.folders.size());
      if (added) grouped.folders.push_back({part, {}});
      last = &grouped.folders[it->second];
      lastPart = part;
    }
    last->names.push_back(line.substr(at));
  }
  return grouped;
}

// Whether each folder still has the stamp it had. The stamps taken go into
// `stamped`, for the check to go on with where one has moved.
bool StampsHold(Env* env, const std::vector<std::pair<std::string, FolderStamp>>& stamps,
                std::unordered_map<std::string, std::optional<FolderStamp>>& stamped) {
  for (const auto& [dir, was] : stamps) {
    const std::optional<FolderStamp> now = env->StampOfFolder(dir);
    stamped.emplace(dir, now);
    if (now != was) return false;
  }
  return true;
}

// The folders of `lines` as the record and one read of each find them,
// outside the hold: the check trusts only those whose stamps have not moved,
// and where all of them hold all their listed files, it need not look at
// the lines again.
void FindFoldersAhead(Env* env, const std::string& record, const IndexLines& lines, std::time_t now,
                      IndexReadAhead::Found& found) {
  found.record = CheckedFolders::Read(env, record, &found.recordFrom);
  FolderRecords records{found.record, {}, now};
  const Grouped grouped = GroupByFolder(lines);
  std::vector<std::pair<std::string, FolderStamp>> proof;
  bool proven = grouped.alone.empty();
  for (const FolderLines& folder : grouped.folders) {
    KindsOf(env, folder, records, /*stampedOnly=*/true);
    const CheckedFolder* held = records.now.Find(folder.part);
    if (held == nullptr) {
      proven = false;
    } else if (proven) {
      proof.emplace_back(DirName(folder.Line(0)), held->stamp);
    }
  }
  if (proven) found.proof = std::move(proof);
  found.folders = std::move(records.now);
}

bool AllThere(Env* env, const IndexLines& index, FolderRecords& records,
              std::vector<std::string>& missing) {
  const Grouped grouped = GroupByFolder(index);
  bool all = true;
  for (const FolderLines& folder : grouped.folders) {
    if (!AllThereIn(env, folder, records, missing)) all = false;
  }
  for (const size_t i : grouped.alone) {
    std::string line(index.Line(i));
    if (!ListedFileThere(env, line)) {
      all = false;
      missing.push_back(std::move(line));
    }
  }
  return all;
}

// The record as the check's hold finds it: the copy read ahead while the
// file is still the one it was read from (the record is only ever written
// anew, through the atomic replace), else read again, since another window
// may have rewritten it in between. The write compares against this copy.
CheckedFolders RecordUnderHold(const StoreContext& ctx, IndexReadAhead::Found& ahead) {
  FileInfo now;
  if (ahead.recordFrom && ctx.env->Stat(ctx.paths.checked, &now, /*follow=*/false) &&
      SameRead(*ahead.recordFrom, now)) {
    return std::move(ahead.record);
  }
  return CheckedFolders::Read(ctx.env, ctx.paths.checked);
}

}  // namespace

bool AllListedFilesExist(const StoreContext& ctx, IndexReadAhead ahead, IndexRead* forList) {
  // The whole index is read before any file is tested, so a failure to read
  // any line is still reported. The check reads the file itself, never lines
  // an earlier reader left; only a read begun ahead for it at start, of the
  // same file unchanged (ReadIndexAhead).
  const StoreGuard held(ctx);
  IndexReadAhead::Found found;
  if (ahead.read.valid()) found = ahead.read.get();
  IndexReader reader(ctx, std::move(found.lines));
  IndexLines index;
  reader.ReadAll(index);
  const CheckedFolders recorded = RecordUnderHold(ctx, found);
  const auto handOn = [&] {
    if (forList != nullptr) *forList = reader.HandOn(std::move(index));
  };
  // The very lines read ahead, each in a folder whose entries have not moved
  // since: nothing to look at again.
  std::unordered_map<std::string, std::optional<FolderStamp>> stamped;
  if (reader.TookLeftLines() && found.proof && StampsHold(ctx.env, *found.proof, stamped)) {
    found.folders.WriteOver(held, recorded);
    handOn();
    if (ctx.findings) ctx.findings->missing.clear();
    return true;
  }
  // What was found ahead is proof as the record is: of folders whose stamp
  // has not moved since, under the hold as before it. The lines are grouped
  // and hashed here again, although the thread ahead did it for the same
  // lines: its grouping holds views into their buffer, which moving them
  // into this reader does not promise to keep (a short one lives inside the
  // string). It costs only where the proof fails: a folder changed, or a
  // line that no folder read settles.
  CheckedFolders before = std::move(found.folders);
  before.AddAll(recorded);
  FolderRecords records{std::move(before), {}, ctx.clock(), std::move(stamped)};
  std::vector<std::string> missing;
  const bool all = AllThere(ctx.env, index, records, missing);
  records.now.WriteOver(held, recorded);
  handOn();
  if (ctx.findings) ctx.findings->missing = {missing.begin(), missing.end()};
  return all;
}

IndexReadAhead ReadIndexAhead(const StoreContext& ctx) {
  IndexReadAhead ahead;
  try {
    ahead.read =
        std::async(std::launch::async, [env = ctx.env, paths = ctx.paths, now = ctx.clock()] {
          IndexReadAhead::Found found;
          try {
            IndexReader reader(env, paths.vaultIndex);
            IndexLines lines;
            const bool all = reader.ReadAll(lines);
            FindFoldersAhead(env, paths.checked, lines, now, found);
            const FileInfo& read = reader.FileRead();
            if (all && SettledBy(read.modifiedNs, read.changedNs, now)) {
              found.lines = reader.HandOn(std::move(lines));
            }
          } catch (...) {
            // Missing, unreadable, out of memory: the check does it all itself.
          }
          return found;
        });
  } catch (const std::system_error&) {
    // No thread to be had: the check does it all itself.
  }
  return ahead;
}

}  // namespace tresoria
