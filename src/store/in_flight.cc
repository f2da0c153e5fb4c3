#include "store/in_flight.h"

#include <random>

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

void SweepInFlight(const StoreContext& ctx) {
  Env* env = ctx.env;
  if (!FileExistsAt(env, ctx.paths.inFlight)) return;
  std::string text;
  {
    auto in = env->OpenForReading(ctx.paths.inFlight);
    char buf[4096];
    while (size_t got = in->Read(buf, sizeof buf)) text.append(buf, got);
    in->Close();
  }
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    // A line cut short by a kill names a file that was never made.
    if (end == std::string::npos) break;
    const std::string entry = text.substr(start, end - start);
    start = end + 1;
    const std::string dir = DirName(entry);
    const std::string prefix = BaseName(entry);
    if (!prefix.starts_with(kWorkFilePrefix)) continue;
    std::vector<std::string> names;
    try {
      names = env->ListDir(dir);
    } catch (const IoError& e) {
      if (e.IsNotFound()) continue;  // the folder went, and its working file with it
      throw;
    }
    for (const auto& name : names) {
      if (name.starts_with(prefix) && IsWorkFileName(name)) env->RemoveFile(JoinPath(dir, name));
    }
  }
  ClearInFlight(ctx);
}

}  // namespace tresoria
