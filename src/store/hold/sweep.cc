/*
 * Under the store's hold, removes working files in the store directory, then those the in-flight
 * record names beside the user's files.
 */
#include "store/hold/sweep.h"

#include "store/base/paths.h"
#include "store/files/files.h"
#include "store/hold/in_flight.h"

namespace tresoria {

void SweepStoreDir(const StoreContext& ctx) {
  FileInfo info;
  // With no store directory there is nothing to sweep, and no hold is taken.
  if (!ctx.env->Stat(ctx.paths.dir, &info, /*follow=*/true) || info.kind != FileKind::kDirectory) {
    return;
  }
  StoreGuard held(ctx);
  for (const auto& name : ctx.env->ListDir(ctx.paths.dir)) {
    if (IsWorkFileName(name)) ctx.env->RemoveFile(JoinPath(ctx.paths.dir, name));
  }
  SweepInFlight(held);
}

}  // namespace tresoria
