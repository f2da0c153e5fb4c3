#include "store/vault/hidden_list.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <vector>

#include "store/base/io_error.h"
#include "store/base/paths.h"
#include "store/files/attributes.h"
#include "store/hold/beside_replace.h"

namespace tresoria {
namespace {

// The list as it stands: absent, or its lines (the last one may lack its LF).
struct HiddenList {
  std::unique_ptr<ReadableFile> file;  // null when there is none yet
  std::vector<std::string> lines;
  bool endsWithLf = true;
};

// Reads the list, or returns nothing when it must not be rewritten: a link
// or a file of several names would be cut off from its other names, and a
// locked one holds scrambled bytes.
std::optional<HiddenList> ReadList(Env* env, const std::string& path) {
  HiddenList list;
  FileInfo info;
  if (!env->Stat(path, &info, /*follow=*/false)) return list;
  if (info.kind != FileKind::kRegular || info.links != 1) return std::nullopt;
  // Asking for write access keeps a read-only list as the user made it; one
  // nobody may read is kept the same way.
  list.file = env->OpenForReadWrite(path);
  if (!info.readable) throw IoError(ErrorKind::kAccessDenied, IoError::kAccessDenied, path);
  if (IsMarked(env, *list.file)) return std::nullopt;
  std::string text;
  char buf[64 * 1024];
  while (size_t got = list.file->Read(buf, sizeof buf)) text.append(buf, got);
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    if (lf == std::string::npos) {
      list.lines.push_back(text.substr(start));
      list.endsWithLf = false;
      break;
    }
    list.lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  return list;
}

void WriteList(const StoreGuard& held, const std::string& path, HiddenList& list) {
  std::string text;
  for (size_t i = 0; i < list.lines.size(); ++i) {
    text += list.lines[i];
    if (i + 1 < list.lines.size() || list.endsWithLf) text += '\n';
  }
  ReplaceSteps steps;
  // A new list is the user's file, not one of the store's; a rewritten one
  // keeps what it had.
  steps.access = NewFileAccess::kDefault;
  steps.produce = [&](ReadableFile*, WritableFile& out) { out.Append(text.data(), text.size()); };
  steps.finish = [&](ReadableFile* in, WritableFile& out) {
    if (in != nullptr) held.ctx().env->KeepAttributes(*in, out);
  };
  ReplaceBeside(held, path, std::move(list.file), steps);
}

bool Listable(const std::string& base) {
  return !base.empty() && base.find('\n') == std::string::npos;
}

}  // namespace

std::string HiddenListPath(const std::string& name, const std::string& listName) {
  return JoinPath(DirName(name), listName);
}

void AddHiddenLine(const StoreGuard& held, const std::string& name) {
  if (held.ctx().env->HiddenListName().empty() || !Listable(BaseName(name))) return;
  AddHiddenLines(held, {name});
}

bool HasHiddenLine(const StoreGuard& held, const std::string& name) {
  const StoreContext& ctx = held.ctx();
  const std::string listName = ctx.env->HiddenListName();
  const std::string base = BaseName(name);
  if (listName.empty() || !Listable(base)) return false;
  auto list = ReadList(ctx.env, HiddenListPath(name, listName));
  if (!list) return false;
  return std::find(list->lines.begin(), list->lines.end(), base) != list->lines.end();
}

void DropHiddenLine(const StoreGuard& held, const std::string& name) {
  if (held.ctx().env->HiddenListName().empty() || !Listable(BaseName(name))) return;
  DropHiddenLines(held, {name});
}

std::vector<std::string> HiddenLinesBeside(const StoreGuard& held, const std::string& name) {
  const StoreContext& ctx = held.ctx();
  const std::string listName = ctx.env->HiddenListName();
  if (listName.empty()) return {};
  auto list = ReadList(ctx.env, HiddenListPath(name, listName));
  if (!list) return {};
  return std::move(list->lines);
}

void AddHiddenLines(const StoreGuard& held, const std::vector<std::string>& names) {
  const StoreContext& ctx = held.ctx();
  const std::string listName = ctx.env->HiddenListName();
  if (listName.empty() || names.empty()) return;
  const std::string path = HiddenListPath(names.front(), listName);
  auto list = ReadList(ctx.env, path);
  if (!list) return;
  std::unordered_set<std::string> listed(list->lines.begin(), list->lines.end());
  bool added = false;
  for (const std::string& name : names) {
    const std::string base = BaseName(name);
    if (!Listable(base) || !listed.insert(base).second) continue;
    list->lines.push_back(base);
    added = true;
  }
  if (!added) return;
  list->endsWithLf = true;
  WriteList(held, path, *list);
}

void DropHiddenLines(const StoreGuard& held, const std::vector<std::string>& names) {
  const StoreContext& ctx = held.ctx();
  const std::string listName = ctx.env->HiddenListName();
  if (listName.empty() || names.empty()) return;
  const std::string path = HiddenListPath(names.front(), listName);
  auto list = ReadList(ctx.env, path);
  if (!list || !list->file || list->lines.empty()) return;
  std::unordered_set<std::string> drop;
  for (const std::string& name : names) {
    const std::string base = BaseName(name);
    if (Listable(base)) drop.insert(base);
  }
  // A dropped last line takes its LF with it; the kept ones keep theirs.
  if (drop.contains(list->lines.back())) list->endsWithLf = true;
  std::vector<std::string> kept;
  for (auto& line : list->lines) {
    if (!drop.contains(line)) kept.push_back(std::move(line));
  }
  if (kept.size() == list->lines.size()) return;
  if (kept.empty()) {
    list->file->Close();
    ctx.env->RemoveFile(path);
    return;
  }
  list->lines = std::move(kept);
  WriteList(held, path, *list);
}

}  // namespace tresoria
