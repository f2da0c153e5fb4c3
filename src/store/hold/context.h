#ifndef TRESORIA_STORE_HOLD_CONTEXT_H_
#define TRESORIA_STORE_HOLD_CONTEXT_H_

#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "store/base/regional.h"
#include "store/platform/env.h"
#include "store/seal/kdf_limits.h"

namespace tresoria {

class SealSession;

// Where the store's files are. The program uses ForHome; tests use a
// temporary directory.
struct StorePaths {
  std::string dir;
  std::string accessCode;  // "shell.ift"
  std::string illegalLog;  // "shell.ith"
  std::string vaultIndex;  // "vault.dat"
  // Working files in flight beside the user's files, for the next start to
  // sweep should this run be killed.
  std::string inFlight;  // "inflight"
  // Whether files added now are sealed, and the vault key wrapped under the
  // recovery key (see store/sealing.h).
  std::string sealing;  // "seal.dat"
  // What the last vault check found in each folder it read (see
  // store/checked_folders.h): kept only to save reading them again.
  std::string checked;  // "checked.dat"
  // What the vault knew of each listed file when it last changed it (see
  // store/index/vault_record.h).
  std::string record;  // "record.dat"

  static StorePaths InDir(const std::string& dir);
  // The fixed store directory below `home`: no setting moves it.
  static StorePaths ForHome(const std::string& home);
};

// What this run learnt of listed files, kept so that the list of the vault's
// files shows it without a look at each file: the names the start-up check
// found missing, and the locked files refused as not what the record says.
// Locking a name again clears it.
struct ListedFindings {
  std::set<std::string, std::less<>> missing;
  std::set<std::string, std::less<>> changed;
};

// Everything a store operation needs from outside: the platform, the paths,
// the clock and the regional settings.
struct StoreContext {
  Env* env = nullptr;
  StorePaths paths;
  std::function<std::time_t()> clock = [] { return std::time(nullptr); };
  Regional regional = Regional::Fallback();
  KdfLimits kdf = KdfLimits::Interactive();
  KdfLimits sealKdf = KdfLimits::Moderate();
  // What the entry opened while the inside screen is up (the access screen
  // owns it); null otherwise. Entry checks fill it, sealing reads it.
  SealSession* seal = nullptr;
  // Shared by copies of the context, as the run is.
  std::shared_ptr<ListedFindings> findings = std::make_shared<ListedFindings>();
  // Whether replaced files are synced to the device (off only in benchmarks).
  bool durable = true;
  // Called when another process holds the store, with tryTake(), which tries
  // once to take it. It returns once tryTake() has returned true, or throws
  // (Cancelled) to give up; it should let about 50 ms pass between tries. Not
  // set: the store simply waits.
  std::function<void(const std::function<bool()>& tryTake)> waitForStore;
};

// Holds the store for this process alone from construction to destruction.
// Each operation takes one for its whole run and hands it to the helpers it
// calls, which need the store held: a guard is what proves it. Taking the
// store looks once for a refused folder (CheckStoreDir) and makes it again
// only where it has gone since the start prepared it (PrepareStoreDir); the
// folder is not tightened again. A guard taken while this process holds the
// store already (an operation inside another) only counts.
class StoreGuard {
 public:
  explicit StoreGuard(const StoreContext& ctx);
  // The guard keeps the context it was given; a temporary would not last.
  explicit StoreGuard(const StoreContext&& ctx) = delete;
  ~StoreGuard();
  StoreGuard(const StoreGuard&) = delete;
  StoreGuard& operator=(const StoreGuard&) = delete;

  const StoreContext& ctx() const { return ctx_; }
  // Which folder the store is, as found when it was taken.
  const FileId& folderId() const;
  // The store folder itself, opened at the first call and kept while held,
  // so that the store's own files are replaced without opening it each time.
  Folder& folder() const;

 private:
  const StoreContext& ctx_;
};

// Refuses a store directory that is a symbolic link or belongs to another
// account; a missing one passes.
void CheckStoreDir(const StoreContext& ctx);

// Creates the store directory for its owner alone when it is missing (its
// parents too, with the usual access), and takes every other account's
// access away if it has any. Refuses first what CheckStoreDir refuses. Run
// once, at start (OpenStore), not by each operation.
void PrepareStoreDir(const StoreContext& ctx);

}  // namespace tresoria

#endif  // TRESORIA_STORE_HOLD_CONTEXT_H_
