#include "store/hold/handoff.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "store/base/io_error.h"
#include "store/base/paths.h"
#include "store/files/files.h"
#include "store/platform/system.h"

namespace tresoria {
namespace {

constexpr char kWindowMarkName[] = "window";
constexpr char kHandedPrefix[] = "names-";
constexpr char kHandedSuffix[] = ".txt";
constexpr char kHeader[] = "tresoria names 1\n";

bool IsHandedFileName(const std::string& name) {
  return name.size() > sizeof kHandedPrefix + sizeof kHandedSuffix &&
         name.starts_with(kHandedPrefix) && name.ends_with(kHandedSuffix);
}

// The time in nanoseconds, as 16 hex digits, sorts the files by age; the
// random tag keeps two senders in one instant apart.
std::string NewHandedFileName() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  char stamp[17];
  std::snprintf(stamp, sizeof stamp, "%016llx",
                static_cast<unsigned long long>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
  return kHandedPrefix + std::string(stamp) + "-" + RandomTag() + kHandedSuffix;
}

// The channel folder as it stands: false where it is missing; a link or
// another account's folder is refused, as the store folder is.
bool ChannelStands(const StoreContext& ctx) {
  FileInfo info;
  try {
    if (!ctx.env->Stat(HandOffDir(ctx.paths), &info, /*follow=*/false)) return false;
  } catch (const IoError& e) {
    // Windows: the store folder itself is missing.
    if (e.IsNotFound()) return false;
    throw;
  }
  if (info.kind != FileKind::kDirectory || !info.ownedByUser) {
    throw Refusal("The Vault's hand-off folder is not a folder of this account's: it is not used");
  }
  return true;
}

bool IsOwnOneNamedFile(const FileInfo& info) {
  return info.kind == FileKind::kRegular && info.ownedByUser && info.links == 1;
}

// The bytes of a handed file at `path`, or nothing where it is refused.
bool ReadHandedFile(Env* env, const std::string& path, const FileInfo& named, std::string* bytes) {
  std::unique_ptr<ReadableFile> file = env->OpenForReading(path);
  const FileInfo info = file->Info();
  // The name may have been swapped since it was looked at.
  if (!IsOwnOneNamedFile(info) || !(info.id == named.id) || info.size > kMostHandedBytes) {
    return false;
  }
  bytes->clear();
  char buf[64 << 10];
  while (bytes->size() <= kMostHandedBytes) {
    const size_t got = file->Read(buf, sizeof buf);
    if (got == 0) break;
    bytes->append(buf, got);
  }
  file->Close();
  return bytes->size() <= kMostHandedBytes;
}

}  // namespace

std::string HandOffDir(const StorePaths& paths) { return JoinPath(paths.dir, "handoff"); }

OpenWindowMark::OpenWindowMark(const StoreContext& ctx) {
  const std::string dir = HandOffDir(ctx.paths);
  if (!ChannelStands(ctx)) {
    ctx.env->CreateDir(dir, NewFileAccess::kOwnerOnly);
    if (ctx.durable) ctx.env->SyncDir(ctx.paths.dir);
  }
  ctx.env->MakeOwnerOnly(dir);
  // A sender looking for a window holds the mark alone for a moment.
  for (int attempt = 0; attempt < 100 && !mark_; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    mark_ = ctx.env->MarkFile(JoinPath(dir, kWindowMarkName), /*alone=*/false);
  }
  if (!mark_) throw IoError(ErrorKind::kBusy, kSharingViolationNumber, dir);
}

OpenWindowMark::~OpenWindowMark() = default;

bool IsWindowOpen(const StoreContext& ctx) {
  try {
    if (!ChannelStands(ctx)) return false;
    const std::string mark = JoinPath(HandOffDir(ctx.paths), kWindowMarkName);
    FileInfo info;
    if (!ctx.env->Stat(mark, &info, /*follow=*/false)) return false;
    return ctx.env->MarkFile(mark, /*alone=*/true) == nullptr;
  } catch (const std::exception&) {
    return false;
  }
}

std::string FormatHandedNames(const std::vector<std::string>& names) {
  std::string bytes = kHeader + std::to_string(names.size()) + "\n";
  for (const auto& name : names) {
    bytes += name;
    bytes += '\0';
  }
  return bytes;
}

bool ParseHandedNames(const std::string& bytes, std::vector<std::string>* names) {
  names->clear();
  const std::string header = kHeader;
  if (!bytes.starts_with(header)) return false;
  size_t at = header.size();
  const size_t end = bytes.find('\n', at);
  if (end == std::string::npos || end == at || end - at > 9) return false;
  size_t count = 0;
  for (size_t i = at; i < end; ++i) {
    if (bytes[i] < '0' || bytes[i] > '9') return false;
    count = count * 10 + static_cast<size_t>(bytes[i] - '0');
  }
  if (count > kMostHandedNames) return false;
  at = end + 1;
  std::vector<std::string> read;
  while (at < bytes.size()) {
    const size_t nul = bytes.find('\0', at);
    if (nul == std::string::npos || read.size() == count) return false;
    read.emplace_back(bytes, at, nul - at);
    at = nul + 1;
  }
  if (read.size() != count) return false;
  *names = std::move(read);
  return true;
}

void HandOffNames(const StoreContext& ctx, const std::vector<std::string>& names) {
  const std::string dir = HandOffDir(ctx.paths);
  Env* env = ctx.env;
  std::unique_ptr<Folder> folder = env->OpenFolder(dir);
  std::string work;
  std::unique_ptr<WritableFile> file = env->CreateUniqueIn(
      *folder, NewWorkFilePrefix(), kWorkFileSuffix, NewFileAccess::kOwnerOnly, &work);
  try {
    const std::string bytes = FormatHandedNames(names);
    file->Append(bytes.data(), bytes.size());
    if (ctx.durable) file->Sync();
    file->Close();
    file.reset();
    env->RenameFile(JoinPath(dir, work), JoinPath(dir, NewHandedFileName()));
  } catch (...) {
    file.reset();
    try {
      env->RemoveIn(*folder, work);
    } catch (const std::exception&) {
      // The name says whose it is; the failure above is the one to tell.
    }
    throw;
  }
  if (ctx.durable) env->SyncFolder(*folder);
}

std::vector<std::string> TakeHandedNames(const StoreContext& ctx) {
  if (!ChannelStands(ctx)) return {};
  const std::string dir = HandOffDir(ctx.paths);
  Env* env = ctx.env;
  std::unique_ptr<Folder> folder = env->OpenFolder(dir);
  std::vector<std::string> files;
  for (auto& name : env->ListIn(*folder)) {
    if (IsHandedFileName(name)) files.push_back(std::move(name));
  }
  std::sort(files.begin(), files.end());
  if (files.size() > kMostHandedFiles) files.resize(kMostHandedFiles);

  std::vector<std::string> taken;
  size_t bytesRead = 0;
  for (const auto& name : files) {
    // One file more at most past either bound: the rest wait for the next look.
    if (taken.size() >= kMostHandedNames || bytesRead >= kMostHandedBytes) break;
    FileInfo info;
    if (!env->StatIn(*folder, name, &info)) continue;
    if (info.kind == FileKind::kDirectory) continue;  // not ours to remove
    std::vector<std::string> names;
    std::string bytes;
    const bool read = IsOwnOneNamedFile(info) && info.size <= kMostHandedBytes &&
                      ReadHandedFile(env, JoinPath(dir, name), info, &bytes) &&
                      ParseHandedNames(bytes, &names);
    env->RemoveIn(*folder, name);
    bytesRead += bytes.size();
    if (!read) continue;
    for (auto& handed : names) {
      if (!handed.empty() && IsResolvedName(handed)) taken.push_back(std::move(handed));
    }
  }
  return taken;
}

}  // namespace tresoria
