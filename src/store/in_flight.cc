#include "store/in_flight.h"

#include <random>
#include <string_view>
#include <vector>

#include "store/files.h"
#include "store/io_error.h"
#include "store/paths.h"

namespace tresoria {

std::string NewWorkFilePrefix() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 gen(seed());
  std::uniform_int_distribution<int> pick(0, sizeof(kChars) - 2);
  std::string prefix = kWorkFilePrefix;
  for (int i = 0; i < 6; ++i) prefix += kChars[pick(gen)];
  return prefix + "-";
}

namespace {

// Far more than the record of every window at once holds: a line is one
// folder's path and a prefix.
constexpr size_t kLongestRecord = 1 << 20;

// The record's head, at most kLongestRecord bytes: a spoilt record (a sparse
// file of gigabytes, say) costs no more than this, and its lines past the
// bound, none of which this program wrote, are not followed.
std::string ReadRecord(ReadableFile& in) {
  std::string text(kLongestRecord, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const size_t n = in.Read(text.data() + got, text.size() - got);
    if (n == 0) break;
    got += n;
  }
  text.resize(got);
  return text;
}

// The record's whole lines (one cut short by a kill names a file that was
// never made).
std::vector<std::string> RecordLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Rewrites the record through the atomic replace, keeping every line but
// `drop` and adding `add`: a kill leaves the old record or the new one whole,
// and another window's lines stay on it.
void RewriteRecord(const StoreGuard& held, const std::string* drop, const std::string* add) {
  const StoreContext& ctx = held.ctx();
  std::unique_ptr<ReadableFile> source;
  std::string text;
  // Taking the store made the record: only a record removed since is missing.
  try {
    source = ctx.env->OpenForReading(ctx.paths.inFlight);
  } catch (const IoError& e) {
    if (!e.IsNotFound()) throw;
  }
  if (source) text = ReadRecord(*source);
  std::string out;
  for (const auto& line : RecordLines(text)) {
    if (drop == nullptr || line != *drop) out += line + "\n";
  }
  if (add != nullptr) out += *add + "\n";
  if (drop != nullptr && add == nullptr && out == text) return;  // nothing to drop
  ReplaceSteps steps;
  steps.access = NewFileAccess::kOwnerOnly;
  steps.produce = [&](ReadableFile*, WritableFile& file) { file.Append(out.data(), out.size()); };
  ReplaceThroughTemp(held, ctx.paths.inFlight, std::move(source), steps);
}

}  // namespace

std::string RecordInFlight(const StoreGuard& held, const std::string& folder,
                           const std::string& namePrefix) {
  // Synced by the replace before the file it names can be made.
  const std::string line = JoinPath(folder, namePrefix);
  RewriteRecord(held, nullptr, &line);
  return line;
}

void ClearInFlight(const StoreGuard& held, const std::string& line) {
  RewriteRecord(held, &line, nullptr);
}

namespace {

constexpr size_t kTagLength = 6;

bool IsTag(std::string_view tag, bool anyCase) {
  if (tag.size() != kTagLength) return false;
  for (char c : tag) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (anyCase && c >= 'A' && c <= 'Z');
    if (!ok) return false;
  }
  return true;
}

// A prefix NewWorkFilePrefix could have made: a spoilt line naming less
// (".tresoria-" alone, say) would match a user's own file.
bool IsRecordedPrefix(const std::string& prefix) {
  const std::string start = kWorkFilePrefix;
  return prefix.size() == start.size() + kTagLength + 1 && prefix.starts_with(start) &&
         prefix.back() == '-' &&
         IsTag(std::string_view(prefix).substr(start.size(), kTagLength),
               /*anyCase=*/false);
}

// The whole name of a working file made with `prefix`, and no other.
bool IsWorkFileOf(const std::string& prefix, const std::string& name) {
  const std::string suffix = kWorkFileSuffix;
  return name.size() == prefix.size() + kTagLength + suffix.size() && name.starts_with(prefix) &&
         name.ends_with(suffix) &&
         IsTag(std::string_view(name).substr(prefix.size(), kTagLength), /*anyCase=*/true);
}

// Removes the working files of one record line. Only what this program could
// have made goes: a regular file of ours with one name, in the very folder
// the line names, reached through no link.
void SweepLine(Env* env, const std::string& entry) {
  const std::string dir = DirName(entry);
  const std::string prefix = BaseName(entry);
  if (!IsRecordedPrefix(prefix)) return;
  std::unique_ptr<Folder> folder;
  try {
    folder = env->OpenFolderStrictly(dir);
  } catch (const IoError& e) {
    if (e.IsNotFound()) return;  // the folder went, and its working file with it
    throw;
  }
  for (const auto& name : env->ListIn(*folder)) {
    if (!IsWorkFileOf(prefix, name)) continue;
    FileInfo info;
    if (!env->StatIn(*folder, name, &info)) continue;
    if (info.kind != FileKind::kRegular || info.links != 1 || !info.ownedByUser) continue;
    env->RemoveIn(*folder, name);
  }
}

}  // namespace

void SweepInFlight(const StoreGuard& held) {
  const StoreContext& ctx = held.ctx();
  Env* env = ctx.env;
  if (!FileExistsAt(env, ctx.paths.inFlight)) return;
  std::string text;
  {
    auto in = env->OpenForReading(ctx.paths.inFlight);
    text = ReadRecord(*in);
    in->Close();
  }
  for (const auto& line : RecordLines(text)) SweepLine(env, line);
  CreateEmpty(env, ctx.paths.inFlight);
}

}  // namespace tresoria
