#include "store/store_folder.h"

#include <memory>

#include "store/files.h"
#include "store/paths.h"

namespace tresoria {

StorePaths StorePathsForWindows(const std::string& localAppData) {
  // Spelt the Windows way on every platform, so both builds agree on it.
  constexpr PathStyle kWin = PathStyle::kWindows;
  StorePaths p;
  p.dir = JoinPath(localAppData, "Tresoria", kWin);
  p.accessCode = JoinPath(p.dir, BaseName(StorePaths::InDir("").accessCode), kWin);
  p.illegalLog = JoinPath(p.dir, BaseName(StorePaths::InDir("").illegalLog), kWin);
  p.vaultIndex = JoinPath(p.dir, BaseName(StorePaths::InDir("").vaultIndex), kWin);
  return p;
}

namespace {

// Copies `from` to `to` through a working file, so a failure leaves no part
// of it at `to`.
void CopyIn(const StoreContext& ctx, const std::string& from, const std::string& to) {
  std::unique_ptr<ReadableFile> in = ctx.env->OpenForReading(from);
  ReplaceSteps steps;
  steps.produce = [&in](ReadableFile*, WritableFile& out) {
    char buf[16 * 1024];
    for (size_t n; (n = in->Read(buf, sizeof buf)) > 0;) out.Append(buf, n);
  };
  ReplaceThroughTemp(ctx, to, nullptr, steps);
  in->Close();
}

}  // namespace

std::vector<std::string> MigrateOldStore(const StoreContext& ctx, const std::string& oldDir) {
  std::vector<std::string> copied;
  if (FileExistsAt(ctx.env, ctx.paths.accessCode)) return copied;
  // The code file last: its arrival is what says the copy is done.
  const std::string* const targets[] = {&ctx.paths.illegalLog, &ctx.paths.vaultIndex,
                                        &ctx.paths.accessCode};
  for (const std::string* target : targets) {
    const std::string name = BaseName(*target);
    const std::string from = JoinPath(oldDir, name);
    if (!FileExistsAt(ctx.env, from) || FileExistsAt(ctx.env, *target)) continue;
    CopyIn(ctx, from, *target);
    copied.push_back(name);
  }
  return copied;
}

}  // namespace tresoria
