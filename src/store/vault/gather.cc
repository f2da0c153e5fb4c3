#include "store/vault/gather.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "store/base/io_error.h"
#include "store/base/paths.h"
#include "store/files/attributes.h"
#include "store/files/files.h"
#include "store/files/line_reader.h"
#include "store/index/vault_index.h"
#include "store/index/vault_record.h"
#include "store/vault/refusals.h"

namespace tresoria {
namespace {

constexpr char kNotThere[] = "File Does Not Exist!";
constexpr char kNotLocal[] = "Not a local file.";
constexpr char kOtherFileSystem[] =
    "This folder is on another file system: its files are left out.";

struct FileIdHash {
  size_t operator()(const FileId& id) const {
    return std::hash<uint64_t>()(id.file * 0x9E3779B97F4A7C15ULL ^ id.volume);
  }
};

// A name as an add makes it: an older index may hold it relative, or with
// its "." and ".." as typed.
std::string Resolved(Env* env, const std::string& line) {
  if (IsResolvedName(line)) return line;
  try {
    return env->AbsoluteName(line);
  } catch (const IoError&) {
    return line;
  }
}

// What a name is looked up by among the listed ones: Windows takes "/" for
// "\" and finds letters in either case, and the index spells names as they
// were given, a folder's listing as the folder holds them.
std::string NameKey(std::string name) {
  if constexpr (kNativePathStyle == PathStyle::kWindows) {
    for (char& c : name) {
      if (c == '/') c = '\\';
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return name;
}

class Gatherer {
 public:
  Gatherer(const StoreGuard& held, Gathered* out)
      : held_(held), env_(held.ctx().env), out_(*out), hiddenList_(env_->HiddenListName()) {
    const StorePaths& paths = held.ctx().paths;
    for (const std::string* path :
         {&paths.accessCode, &paths.illegalLog, &paths.vaultIndex, &paths.inFlight, &paths.record,
          &paths.sealing, &paths.checked}) {
      FileInfo info;
      if (env_->Stat(*path, &info, /*follow=*/true)) storeFiles_.push_back(info.id);
    }
    // Read once for every name, however many: a missing index lists nothing.
    try {
      IndexReader(held.ctx()).ForEach([&](const std::string& line) {
        std::string name = Resolved(env_, line);
        std::string key = NameKey(name);
        if (key == name) name.clear();  // the key spells it
        listed_.emplace(std::move(key), std::move(name));
      });
    } catch (const IoError& e) {
      if (!e.IsNotFound()) throw;
    }
    record_ = VaultRecord::Read(env_, paths.record);
  }

  void Given(const std::string& typed);
  void Refuse(const std::string& name, std::string reason) {
    if (names_.insert(name).second) out_.refused.push_back({name, std::move(reason)});
  }

 private:
  void Walk(const std::string& root, const FileInfo& rootInfo);
  std::optional<std::vector<std::string>> NamesIn(const std::string& dir, const FileId& id);
  void Entry(const std::string& name, const FileInfo& info);
  const char* Unaddable(const std::string& name, const FileInfo& info) const;
  bool IsLocked(const std::string& name, const FileInfo& info);

  // The name as the index spells it, where it is listed: the name the
  // vault's lines and record go by.
  const std::string* ListedAs(const std::string& name) const {
    const auto it = listed_.find(NameKey(name));
    if (it == listed_.end()) return nullptr;
    return it->second.empty() ? &it->first : &it->second;
  }

  bool IsStoreFile(const FileInfo& info) const {
    return std::find(storeFiles_.begin(), storeFiles_.end(), info.id) != storeFiles_.end();
  }
  // Whether the file is met for the first time. A file of several names is
  // named under each: by its name, since its identity would hide the others.
  bool FirstTime(const std::string& name, const FileInfo& info) {
    return info.links > 1 ? hardLinked_.insert(name).second : seen_.insert(info.id).second;
  }

  const StoreGuard& held_;
  Env* env_;
  Gathered& out_;
  const std::string hiddenList_;
  std::vector<FileId> storeFiles_;
  std::unordered_map<std::string, std::string> listed_;  // by NameKey
  VaultRecord record_;
  // Files and folders met, by identity, and files of several names met, by
  // name; the names refused.
  std::unordered_set<FileId, FileIdHash> seen_;
  std::unordered_set<std::string> hardLinked_;
  std::unordered_set<std::string> names_;
};

void Gatherer::Given(const std::string& typed) {
  std::string name;
  FileInfo info;
  try {
    name = env_->AbsoluteName(typed);
    // The platform would stop reading the name at a NUL.
    if (name.empty() || name.find('\0') != std::string::npos ||
        !env_->Stat(name, &info, /*follow=*/false)) {
      return Refuse(name.empty() ? typed : name, kNotThere);
    }
  } catch (const IoError& e) {
    // A missing folder on the way, a name too long for any file: as an add.
    if (e.IsNotFound() || e.IsTooLong()) return Refuse(name.empty() ? typed : name, kNotThere);
    return Refuse(name.empty() ? typed : name, ReasonText(e.what()));
  }
  if (info.kind == FileKind::kDirectory) {
    if (info.id == held_.folderId()) return Refuse(name, ReasonText(kStoreFolderRefused));
    return Walk(name, info);
  }
  if (info.kind == FileKind::kOther) return Refuse(name, kNotThere);
  FileInfo folder;
  try {
    if (env_->Stat(DirName(name), &folder, /*follow=*/true) && folder.id == held_.folderId()) {
      return Refuse(name, ReasonText(IsStoreFile(info) ? kOwnFilesRefused : kStoreFolderRefused));
    }
  } catch (const IoError& e) {
    return Refuse(name, ReasonText(e.what()));
  }
  Entry(name, info);
}

// The names in the folder, sorted, where it is still the folder `id` that
// was looked at (not a link put in its place since); nothing where it
// cannot be read, which is named.
std::optional<std::vector<std::string>> Gatherer::NamesIn(const std::string& dir,
                                                          const FileId& id) {
  std::vector<std::string> names;
  try {
    auto folder = env_->OpenFolder(dir);
    if (folder->id() != id) return std::nullopt;
    names = env_->ListIn(*folder);
  } catch (const IoError& e) {
    Refuse(dir, ReasonText(e.what()));
    return std::nullopt;
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Depth first, each folder's names in order. Only the names of the folders
// on the way are held, never a file's description beyond its own step.
void Gatherer::Walk(const std::string& root, const FileInfo& rootInfo) {
  if (!seen_.insert(rootInfo.id).second) return;
  struct Level {
    std::string dir;
    std::vector<std::string> names;
    size_t next = 0;
  };
  std::vector<Level> stack;
  if (auto names = NamesIn(root, rootInfo.id)) stack.push_back({root, std::move(*names)});
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.next == top.names.size()) {
      stack.pop_back();
      continue;
    }
    const std::string& base = top.names[top.next++];
    if (IsWorkFileName(base)) continue;  // in flight: no user's file
    const std::string name = JoinPath(top.dir, base);
    // The vault's ".hidden" lists; one locked on its own stays offered.
    if (!hiddenList_.empty() && base == hiddenList_ && ListedAs(name) == nullptr) continue;
    FileInfo info;
    try {
      if (!env_->Stat(name, &info, /*follow=*/false)) continue;  // gone since the listing
    } catch (const IoError& e) {
      Refuse(name, ReasonText(e.what()));
      continue;
    }
    if (info.kind == FileKind::kOther) continue;  // no regular file
    if (info.id == held_.folderId()) continue;
    if (info.kind != FileKind::kDirectory) {
      Entry(name, info);
    } else if (seen_.insert(info.id).second) {
      // A mount point: another file system is never entered.
      if (info.id.volume != rootInfo.id.volume) {
        Refuse(name, kOtherFileSystem);
      } else if (auto names = NamesIn(name, info.id)) {
        stack.push_back({name, std::move(*names)});
      }
    }
  }
}

// A file or link, given or met below a folder given.
void Gatherer::Entry(const std::string& name, const FileInfo& info) {
  if (info.kind == FileKind::kSymlink) {
    FileInfo target;
    bool ownFile = false;
    try {
      ownFile = env_->Stat(name, &target, /*follow=*/true) && IsStoreFile(target);
    } catch (const IoError&) {
      // A loop of links, say: still a link.
    }
    return Refuse(name, ReasonText(ownFile ? kOwnFilesRefused : kSymlinkRefused));
  }
  if (!FirstTime(name, info)) return;
  const std::string* listed = ListedAs(name);
  if (listed != nullptr) {
    try {
      if (IsLocked(*listed, info)) {
        out_.inVault.push_back({*listed, info.size});
        out_.inVaultBytes += info.size;
        return;
      }
    } catch (const IoError& e) {
      return Refuse(name, ReasonText(e.what()));
    }
  }
  if (const char* why = Unaddable(name, info)) return Refuse(name, ReasonText(why));
  // A listed plain file keeps its line's spelling, so the add lists it once.
  out_.toAdd.push_back({listed != nullptr ? *listed : name, info.size});
  out_.toAddBytes += info.size;
}

// What an add would refuse the file with, told by its description alone;
// null where only the add itself can tell.
const char* Gatherer::Unaddable(const std::string& name, const FileInfo& info) const {
  // An add asks for write access first, which a read-only file refuses, and
  // so does one no one may read.
  static const std::string accessDenied = IoErrorMessage(IoError::kAccessDenied);
  if (info.readOnly || !info.readable) return accessDenied.c_str();
  if (info.foreignOwner) return kForeignOwnerRefused;
  if (info.links > 1) return IsStoreFile(info) ? kOwnFilesRefused : kHardLinkRefused;
  if (name.find(kCR) != std::string::npos || name.find(kCtrlZ) != std::string::npos) {
    return kCrOrCtrlZRefused;
  }
  return nullptr;
}

// A listed file is in the vault when it is locked: marked, recorded locked
// (a copy may have dropped the mark), or hidden and read-only as the older
// program left the files it locked.
bool Gatherer::IsLocked(const std::string& name, const FileInfo& info) {
  if (const RecordEntry* entry = record_.Find(name); entry != nullptr && entry->Locked()) {
    return true;
  }
  auto file = env_->OpenForReading(name);
  return IsMarked(env_, *file) || (info.readOnly && env_->IsHidden(*file));
}

}  // namespace

Gathered GatherNames(const StoreContext& ctx, const std::vector<std::string>& given,
                     const std::vector<std::string>& notLocal) {
  Gathered gathered;
  // Held while it looks, so that no other window's add or removal comes
  // between the index read and the files looked at.
  StoreGuard held(ctx);
  Gatherer gatherer(held, &gathered);
  for (const std::string& typed : given) gatherer.Given(typed);
  for (const std::string& what : notLocal) gatherer.Refuse(what, kNotLocal);
  return gathered;
}

}  // namespace tresoria
