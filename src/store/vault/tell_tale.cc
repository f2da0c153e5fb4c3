#include "store/vault/tell_tale.h"

#include "store/files/files.h"

namespace tresoria {

IndexRead RunTellTale(const StoreContext& ctx, TellTaleReport& report, IndexReadAhead ahead) {
  // In place before any wait for the store, so that a wait given up still
  // leaves the boxes saying what was not checked.
  report.lastAttempt = "No Previous Attempt";
  report.systemFiles = "Not Verified";
  report.vaultFiles = "Not Verified";
  // One hold for the whole check; the guard makes the folder again should it
  // have gone since the start prepared it.
  const StoreGuard held(ctx);

  if (!FileExistsAt(ctx.env, ctx.paths.illegalLog)) {
    report.logCreated = true;
    report.phrases.push_back("Created Illegal Access Log.  ");
    CreateEmpty(ctx.env, ctx.paths.illegalLog);
  }

  const std::string line = ReadFirstLine(ctx.env, ctx.paths.illegalLog);
  report.lastAttempt = line.empty() ? "No Illegal Access Informaiton" : line;
  report.phrases.push_back("Checked Illegal Access Information.  ");

  if (FileExistsAt(ctx.env, ctx.paths.accessCode) && FileExistsAt(ctx.env, ctx.paths.illegalLog)) {
    report.systemFiles = "Verified";
  }
  report.phrases.push_back("Verified System Files.  ");

  if (!EnsureIndex(held)) return {};  // just created empty: nothing to verify yet

  IndexRead read;
  report.vaultFiles =
      AllListedFilesExist(ctx, std::move(ahead), &read) ? "Verified" : "File(s) Missing";
  report.phrases.push_back("Verified Vault Contents.");
  return read;
}

}  // namespace tresoria
