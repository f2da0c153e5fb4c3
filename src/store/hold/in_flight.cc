#include "store/hold/in_flight.h"

#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "store/base/hex.h"
#include "store/base/io_error.h"
#include "store/base/paths.h"
#include "store/files/files.h"
#include "store/hold/context.h"
#include "store/hold/store_replace.h"
#include "store/platform/system.h"

namespace tresoria {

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
// those in `drop` and adding `add`: a kill leaves the old record or the new
// one whole, and another window's lines stay on it.
void RewriteRecord(const StoreGuard& held, const std::vector<std::string>& drop,
                   const std::vector<std::string>& add) {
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
  // A step of a batch drops a few hundred lines at most, from a record of
  // about as many.
  std::vector<bool> dropped(drop.size(), false);
  for (const auto& line : RecordLines(text)) {
    bool keep = true;
    for (size_t i = 0; i < drop.size() && keep; ++i) {
      if (!dropped[i] && line == drop[i]) {
        dropped[i] = true;
        keep = false;
      }
    }
    if (keep) out += line + "\n";
  }
  for (const auto& line : add) out += line + "\n";
  if (add.empty() && out == text) return;  // nothing to drop
  ReplaceSteps steps;
  steps.access = NewFileAccess::kOwnerOnly;
  steps.produce = [&](ReadableFile*, WritableFile& file) { file.Append(out.data(), out.size()); };
  ReplaceStoreFile(held, ctx.paths.inFlight, std::move(source), steps);
}

}  // namespace

std::string RecordInFlight(const StoreGuard& held, const std::string& folder,
                           const std::string& namePrefix) {
  // Synced by the replace before the file it names can be made.
  const std::string line = JoinPath(folder, namePrefix);
  RewriteRecord(held, {}, {line});
  return line;
}

std::vector<std::string> RecordManyInFlight(
    const StoreGuard& held, const std::vector<std::pair<std::string, std::string>>& working,
    const std::vector<std::string>& alsoAdd) {
  std::vector<std::string> lines;
  lines.reserve(working.size());
  for (const auto& [folder, prefix] : working) lines.push_back(JoinPath(folder, prefix));
  std::vector<std::string> add = lines;
  add.insert(add.end(), alsoAdd.begin(), alsoAdd.end());
  if (!add.empty()) RewriteRecord(held, {}, add);
  return lines;
}

namespace {

// A line that tells of an index line under way: "list", the line and the
// file it names, both in hex.
constexpr std::string_view kListHead = "list ";

}  // namespace

std::string ListingInFlight(const std::string& line, const std::string& file) {
  return std::string(kListHead) + Hex(line) + " " + Hex(file);
}

std::vector<InFlightListing> ListingsInFlight(const StoreGuard& held) {
  const StoreContext& ctx = held.ctx();
  std::vector<InFlightListing> out;
  if (!FileExistsAt(ctx.env, ctx.paths.inFlight)) return out;
  std::string text;
  {
    auto in = ctx.env->OpenForReading(ctx.paths.inFlight);
    text = ReadRecord(*in);
    in->Close();
  }
  for (const auto& record : RecordLines(text)) {
    if (!record.starts_with(kListHead)) continue;
    const std::string_view rest = std::string_view(record).substr(kListHead.size());
    const size_t space = rest.find(' ');
    if (space == std::string_view::npos) continue;
    const std::optional<std::string> line = Unhex(rest.substr(0, space));
    const std::optional<std::string> file = Unhex(rest.substr(space + 1));
    if (!line || !file) continue;  // spoilt: names nothing to drop
    out.push_back({record, *line, *file});
  }
  return out;
}

namespace {

// A line that tells of a swap: "swap", our copy's volume and number, the
// original's volume, number, size, modification time and links, the
// target's name in hex (a name may hold a line end), then the plain line.
constexpr std::string_view kSwapHead = "swap ";

struct ParsedLine {
  std::string entry;  // the folder and the prefix
  std::optional<SwapRecord> swap;
};

ParsedLine ParseLine(const std::string& line) {
  ParsedLine out;
  if (!line.starts_with(kSwapHead)) {
    out.entry = line;
    return out;
  }
  unsigned long long ov, of, gv, gf, size, links;
  long long mtime;
  int used = 0;
  if (std::sscanf(line.c_str() + kSwapHead.size(), "%llu %llu %llu %llu %llu %lld %llu %n", &ov,
                  &of, &gv, &gf, &size, &mtime, &links, &used) != 7 ||
      used == 0) {
    return out;  // spoilt: names nothing the sweep may touch
  }
  const size_t at = kSwapHead.size() + static_cast<size_t>(used);
  const size_t space = line.find(' ', at);
  if (space == std::string::npos) return out;
  const std::optional<std::string> target = Unhex(std::string_view(line).substr(at, space - at));
  if (!target) return out;
  SwapRecord swap;
  swap.target = *target;
  swap.ours = {ov, of};
  swap.original.id = {gv, gf};
  swap.original.size = size;
  swap.original.modifiedNs = mtime;
  swap.original.links = links;
  out.swap = swap;
  out.entry = line.substr(space + 1);
  return out;
}

}  // namespace

namespace {

std::string SwapLine(const std::string& line, const SwapRecord& swap) {
  const FileInfo& o = swap.original;
  return std::string(kSwapHead) + std::to_string(swap.ours.volume) + " " +
         std::to_string(swap.ours.file) + " " + std::to_string(o.id.volume) + " " +
         std::to_string(o.id.file) + " " + std::to_string(o.size) + " " +
         std::to_string(o.modifiedNs) + " " + std::to_string(o.links) + " " + Hex(swap.target) +
         " " + ParseLine(line).entry;
}

}  // namespace

std::string UpdateInFlight(const StoreGuard& held, const std::string& line,
                           const SwapRecord& swap) {
  const std::string updated = SwapLine(line, swap);
  RewriteRecord(held, {line}, {updated});
  return updated;
}

std::vector<std::string> UpdateManyInFlight(
    const StoreGuard& held, const std::vector<std::pair<std::string, SwapRecord>>& swaps,
    const std::vector<std::string>& alsoAdd) {
  std::vector<std::string> old;
  std::vector<std::string> updated;
  for (const auto& [line, swap] : swaps) {
    old.push_back(line);
    updated.push_back(SwapLine(line, swap));
  }
  if (updated.empty() && alsoAdd.empty()) return updated;
  std::vector<std::string> add = updated;
  add.insert(add.end(), alsoAdd.begin(), alsoAdd.end());
  RewriteRecord(held, old, add);
  return updated;
}

void ClearInFlight(const StoreGuard& held, const std::string& line) {
  RewriteRecord(held, {line}, {});
}

void ClearManyInFlight(const StoreGuard& held, const std::vector<std::string>& lines) {
  if (!lines.empty()) RewriteRecord(held, lines, {});
}

namespace {

constexpr size_t kTagLength = 6;

// Letters of either case or digits, as RandomTag makes them on any platform.
bool IsTag(std::string_view tag) {
  if (tag.size() != kTagLength) return false;
  for (char c : tag) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

// A prefix NewWorkFilePrefix could have made: a spoilt line naming less
// (".tresoria-" alone, say) would match a user's own file.
bool IsRecordedPrefix(const std::string& prefix) {
  const std::string start = kWorkFilePrefix;
  return prefix.size() == start.size() + kTagLength + 1 && prefix.starts_with(start) &&
         prefix.back() == '-' && IsTag(std::string_view(prefix).substr(start.size(), kTagLength));
}

// The whole name of a working file made with `prefix`, and no other.
bool IsWorkFileOf(const std::string& prefix, const std::string& name) {
  const std::string suffix = kWorkFileSuffix;
  return name.size() == prefix.size() + kTagLength + suffix.size() && name.starts_with(prefix) &&
         name.ends_with(suffix) && IsTag(std::string_view(name).substr(prefix.size(), kTagLength));
}

// Whether a file under a working name is the original, as it was read.
bool IsOriginalAsRead(const FileInfo& file, const FileInfo& original) {
  return file.id == original.id && file.size == original.size &&
         file.modifiedNs == original.modifiedNs && file.links == original.links;
}

// What becomes of one file under a working name of a swap line: ours goes;
// the original, as read, goes once our copy stands in its place; anything
// else is the user's and is put back in its place where ours stands there
// (or nothing does), and is left alone otherwise.
void SweepSwapped(Env* env, Folder& folder, const std::string& name, const FileInfo& info,
                  const SwapRecord& swap) {
  if (info.id == swap.ours) {
    env->RemoveIn(folder, name);
    return;
  }
  FileInfo there;
  const bool taken = env->StatIn(folder, swap.target, &there);
  if (taken && there.id != swap.ours) return;  // whose is which cannot be told
  if (taken && IsOriginalAsRead(info, swap.original)) {
    env->RemoveIn(folder, name);
    return;
  }
  env->ReplaceIn(folder, name, swap.target, nullptr);
}

// Removes the working files of one record line. Only what this program could
// have made goes: a regular file of ours with one name, in the very folder
// the line names, reached through no link.
void SweepLine(Env* env, const std::string& line) {
  const ParsedLine parsed = ParseLine(line);
  const std::string& entry = parsed.entry;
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
    if (info.kind != FileKind::kRegular || !info.ownedByUser) continue;
    if (parsed.swap && (parsed.swap->target.find('/') == std::string::npos) &&
        !parsed.swap->target.empty()) {
      SweepSwapped(env, *folder, name, info, *parsed.swap);
      continue;
    }
    if (info.links != 1) continue;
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
  std::vector<std::string> listings;
  for (const auto& line : RecordLines(text)) {
    // What a batch's index lines came to is finished once the index can be
    // looked at (FinishListing); such lines stay on the record until then.
    if (line.starts_with(kListHead)) {
      listings.push_back(line);
      continue;
    }
    SweepLine(env, line);
  }
  if (listings.empty()) {
    CreateEmpty(env, ctx.paths.inFlight);
    return;
  }
  std::string kept;
  for (const auto& line : listings) kept += line + "\n";
  ReplaceSteps steps;
  steps.access = NewFileAccess::kOwnerOnly;
  steps.produce = [&](ReadableFile*, WritableFile& file) { file.Append(kept.data(), kept.size()); };
  ReplaceStoreFile(held, ctx.paths.inFlight, env->OpenForReading(ctx.paths.inFlight), steps);
}

}  // namespace tresoria
