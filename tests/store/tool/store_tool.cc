// A small command-line front to the store, built on both platforms, for the
// scripts that check one build's files with the other build:
//   store_tool set-code DIR CODE     writes a verifier for CODE into DIR's store
//   store_tool check DIR CODE        exit 0 when CODE opens DIR's store, 1 if not
//   store_tool lock-show-unlock DIR FILE COPY
//       locks FILE (store in DIR), runs `cmd /c attrib FILE` on Windows,
//       copies the locked bytes to COPY, then unlocks FILE.
//   store_tool window DIR FILE...    a window at work: sweeps as a start
//       does, then locks each plain FILE and unlocks each locked one, round
//       after round, until it is killed
//   store_tool sweep DIR             the start's sweep alone
//   store_tool state FILE PLAIN      prints "plain", "scrambled" or "neither"
//       for FILE against the plain bytes in PLAIN
// Under Wine it runs on the tests' platform stand-ins, as the store tests do.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "store/base/io_error.h"
#include "store/files/scramble.h"
#include "store/hold/context.h"
#include "store/hold/sweep.h"
#include "store/index/vault_index.h"
#include "store/vault/access_code.h"
#include "store/vault/locking.h"
#include "support/file_state.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

using namespace tresoria;

namespace {

StoreContext ContextIn(const std::string& dir) {
  StoreContext ctx;
  ctx.env = testing::TestEnv();
  ctx.paths = StorePaths::InDir(dir);
  ctx.kdf = KdfLimits::Minimum();
  PrepareStoreDir(ctx);
  return ctx;
}

int Run(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "set-code" && argc == 4) {
    return SetCode(ContextIn(argv[2]), Secret(argv[3]), Secret(argv[3])) == SetCodeResult::Updated
               ? 0
               : 1;
  }
  if (cmd == "check" && argc == 4) {
    return CheckEntry(ContextIn(argv[2]), Secret(argv[3])) == EntryResult::Granted ? 0 : 1;
  }
  if (cmd == "lock-show-unlock" && argc == 5) {
    StoreContext ctx = ContextIn(argv[2]);
    EnsureIndex(ctx);
    const std::string file = argv[3];
    if (AddToVault(ctx, file) != AddResult::Added) return 1;
    std::fflush(stdout);
#ifdef _WIN32
    if (std::system(("cmd /c attrib \"" + file + "\"").c_str()) != 0) return 1;
#endif
    testing::WriteAll(argv[4], testing::ReadAll(file));
    return RemoveFromVault(ctx, file) == RemoveResult::Removed ? 0 : 1;
  }
  if (cmd == "window" && argc >= 4) {
    StoreContext ctx = ContextIn(argv[2]);
    SweepStoreDir(ctx);
    EnsureIndex(ctx);
    for (;;) {
      for (int i = 3; i < argc; ++i) {
        try {
          if (AddToVault(ctx, argv[i]) == AddResult::NotFound) return 1;
        } catch (const StoreFailure&) {
          // Locked already (by this window or another): take it out.
          try {
            RemoveFromVault(ctx, argv[i]);
          } catch (const StoreFailure& e) {
            std::fprintf(stderr, "store_tool: %s: %s\n", argv[i], e.what());
          }
        }
      }
    }
  }
  if (cmd == "sweep" && argc == 3) {
    SweepStoreDir(ContextIn(argv[2]));
    return 0;
  }
  if (cmd == "state" && argc == 4) {
    const std::string bytes = testing::ReadAll(argv[2]);
    const std::string plain = testing::ReadAll(argv[3]);
    std::puts(bytes == plain                                       ? "plain"
              : bytes == testing::Shifted(plain, ScrambleConstant) ? "scrambled"
                                                                   : "neither");
    return 0;
  }
  std::fprintf(stderr,
               "usage: store_tool set-code|check DIR CODE | lock-show-unlock DIR FILE COPY |\n"
               "       window DIR FILE... | sweep DIR | state FILE PLAIN\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "store_tool: %s\n", e.what());
    return 3;
  }
}
