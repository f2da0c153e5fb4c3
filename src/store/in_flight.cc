#include "store/in_flight.h"

#include <random>
#include <string_view>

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

void RecordInFlight(const StoreContext& ctx, const std::string& folder,
                    const std::string& namePrefix) {
  // The store lock made the record and put its name on the device.
  auto out = ctx.env->CreateOrTruncate(ctx.paths.inFlight);
  const std::string line = JoinPath(folder, namePrefix) + "\n";
  out->Append(line.data(), line.size());
  // The record must be on the device before the file it names can be.
  if (ctx.durable) out->Sync();
  out->Close();
}

void ClearInFlight(const StoreContext& ctx) { CreateEmpty(ctx.env, ctx.paths.inFlight); }

namespace {

constexpr size_t kTagLength = 6;

// Far more than the record of every window at once holds: a line is one
// folder's path and a prefix.
constexpr size_t kLongestRecord = 1 << 20;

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

void SweepInFlight(const StoreContext& ctx) {
  Env* env = ctx.env;
  if (!FileExistsAt(env, ctx.paths.inFlight)) return;
  // Only the record's head is read: a spoilt record (a sparse file of
  // gigabytes, say) costs no more than this, and its lines past the bound,
  // none of which this program wrote, are not followed.
  std::string text;
  {
    auto in = env->OpenForReading(ctx.paths.inFlight);
    text.resize(kLongestRecord);
    size_t got = 0;
    while (got < text.size()) {
      const size_t n = in->Read(text.data() + got, text.size() - got);
      if (n == 0) break;
      got += n;
    }
    text.resize(got);
    in->Close();
  }
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    // A line cut short by a kill names a file that was never made.
    if (end == std::string::npos) break;
    SweepLine(env, text.substr(start, end - start));
    start = end + 1;
  }
  ClearInFlight(ctx);
}

}  // namespace tresoria
