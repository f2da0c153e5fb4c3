// A command-line driver of single store operations, so that whole-process
// timings (hyperfine, /usr/bin/time) measure exactly one operation against
// a reference command run the same way.
//
//   vault_tool [--no-sync] STOREDIR add|remove|ensure-plain|ensure-locked FILE
//   vault_tool [--no-sync] STOREDIR append|drop NAME
//   vault_tool STOREDIR telltale
//   vault_tool STOREDIR seal-on CODE
//   vault_tool [--no-sync] --code CODE STOREDIR add|remove|... FILE
//
// seal-on sets CODE and turns sealing on; with --code the operation runs
// entered with it, so that a sealed store seals and opens. The key's
// derivation runs at the cheapest limits here: what is timed is the file's
// work, which an entry's derivation (once a session) is no part of.
#include <cstdio>
#include <cstring>
#include <string>

#include "shell/error_text.h"
#include "store/base/io_error.h"
#include "store/files/attributes.h"
#include "store/hold/context.h"
#include "store/index/vault_index.h"
#include "store/vault/access_code.h"
#include "store/vault/locking.h"
#include "store/vault/sealing.h"
#include "store/vault/tell_tale.h"

using namespace tresoria;

namespace {

bool IsLocked(const StoreContext& ctx, const std::string& file) { return IsMarked(ctx.env, file); }

int Usage() {
  std::fprintf(stderr, "usage: vault_tool [--no-sync] STOREDIR OPERATION [NAME]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  bool durable = true;
  if (i < argc && std::strcmp(argv[i], "--no-sync") == 0) {
    durable = false;
    ++i;
  }
  std::string code;
  if (argc - i >= 2 && std::strcmp(argv[i], "--code") == 0) {
    code = argv[i + 1];
    i += 2;
  }
  if (argc - i < 2) return Usage();
  StoreContext ctx;
  ctx.env = Env::Default();
  ctx.paths = StorePaths::InDir(argv[i]);
  ctx.durable = durable;
  ctx.kdf = KdfLimits::Minimum();
  ctx.sealKdf = KdfLimits::Minimum();
  SealSession session;
  ctx.seal = &session;
  const std::string op = argv[i + 1];
  const std::string name = argc - i > 2 ? argv[i + 2] : "";
  try {
    EnsureIndex(ctx);
    if (!code.empty() && CheckEntry(ctx, Secret(code)) != EntryResult::Granted) {
      std::fprintf(stderr, "vault_tool: wrong code\n");
      return 1;
    }
    if (op == "seal-on") {
      SetCode(ctx, Secret(name), Secret(name));
      session.Forget();
      CheckEntry(ctx, Secret(name));
      TurnSealingOn(ctx, session);
    } else if (op == "add") {
      AddToVault(ctx, name);
    } else if (op == "remove") {
      RemoveFromVault(ctx, name);
    } else if (op == "ensure-plain") {
      if (IsLocked(ctx, name)) RemoveFromVault(ctx, name);
    } else if (op == "ensure-locked") {
      if (!IsLocked(ctx, name)) AddToVault(ctx, name);
    } else if (op == "append") {
      AppendToIndex(ctx, name);
    } else if (op == "drop") {
      RemoveFromIndex(ctx, name);
    } else if (op == "telltale") {
      TellTaleReport report;
      RunTellTale(ctx, report);
      std::printf("%s\n", report.vaultFiles.c_str());
    } else {
      return Usage();
    }
  } catch (const StoreFailure& e) {
    std::fprintf(stderr, "vault_tool: %s\n", ErrorBoxText(e.what()).c_str());
    return 1;
  }
  return 0;
}
