#include "store/hold/takeover.h"

#include <memory>

#include "store/base/paths.h"
#include "store/files/files.h"
#include "store/files/line_reader.h"
#include "store/hold/store_replace.h"

namespace tresoria {

namespace {

// Copies `from` to `to` through a working file, so a failure leaves no part
// of it at `to`; with `convert`, line by line.
void CopyIn(const StoreGuard& held, const std::string& from, const std::string& to,
            const IndexLineConversion* convert) {
  std::unique_ptr<ReadableFile> in = held.ctx().env->OpenForReading(from);
  ReplaceSteps steps;
  steps.produce = [&](ReadableFile*, WritableFile& out) {
    if (convert == nullptr) {
      char buf[16 * 1024];
      for (size_t n; (n = in->Read(buf, sizeof buf)) > 0;) out.Append(buf, n);
      return;
    }
    // Read as the index is read, so each line taken is a line listed.
    LineReader reader(in.get(), kLongestIndexLine);
    while (!reader.AtEnd()) {
      const std::string line = (*convert)(reader.ReadLine()) + "\r\n";
      out.Append(line.data(), line.size());
    }
  };
  ReplaceStoreFile(held, to, nullptr, steps);
  in->Close();
}

}  // namespace

std::vector<std::string> MigrateOldStore(const StoreContext& ctx,
                                         const std::vector<std::string>& oldDirs,
                                         const IndexLineConversion& indexLine) {
  StoreGuard held(ctx);
  std::vector<std::string> copied;
  if (FileExistsAt(ctx.env, ctx.paths.accessCode)) return copied;
  // The code file last: its arrival is what says the takeover is done.
  const std::string* const targets[] = {&ctx.paths.illegalLog, &ctx.paths.vaultIndex,
                                        &ctx.paths.accessCode};
  for (const std::string* target : targets) {
    if (FileExistsAt(ctx.env, *target)) continue;
    const std::string name = BaseName(*target);
    for (const std::string& dir : oldDirs) {
      const std::string from = JoinPath(dir, name);
      if (!FileExistsAt(ctx.env, from)) continue;
      const bool index = target == &ctx.paths.vaultIndex && indexLine;
      CopyIn(held, from, *target, index ? &indexLine : nullptr);
      copied.push_back(name);
      break;
    }
  }
  return copied;
}

}  // namespace tresoria
