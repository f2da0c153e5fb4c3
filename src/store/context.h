#ifndef TRESORIA_STORE_CONTEXT_H_
#define TRESORIA_STORE_CONTEXT_H_

#include <cstddef>
#include <ctime>
#include <functional>
#include <string>

#include "store/env.h"
#include "store/regional.h"

namespace tresoria {

// Where the store's files are. The program uses ForHome; tests use a
// temporary directory.
struct StorePaths {
  std::string dir;
  std::string accessCode;  // "shell.ift"
  std::string illegalLog;  // "shell.ith"
  std::string vaultIndex;  // "vault.dat"

  static StorePaths InDir(const std::string& dir);
  // The fixed store directory below `home`: no setting moves it.
  static StorePaths ForHome(const std::string& home);
};

// The cost of the access code's key derivation (libsodium's opslimit and
// memlimit). Tests may use the minimum; the program uses Interactive().
struct KdfLimits {
  unsigned long long opsLimit;
  size_t memLimit;
  static KdfLimits Interactive();
  static KdfLimits Minimum();
};

// Everything a store operation needs from outside: the platform, the paths,
// the clock and the regional settings.
struct StoreContext {
  Env* env = nullptr;
  StorePaths paths;
  std::function<std::time_t()> clock = [] { return std::time(nullptr); };
  Regional regional = Regional::Fallback();
  KdfLimits kdf = KdfLimits::Interactive();
  // Whether replaced files are synced to the device (off only in benchmarks).
  bool durable = true;
};

// Creates the store directory for its owner alone when it is missing (its
// parents too, with the usual access), and takes every other account's
// access away if it has any.
void PrepareStoreDir(const StoreContext& ctx);

// Removes working files that a killed run left in the store directory.
void SweepStoreDir(const StoreContext& ctx);

}  // namespace tresoria

#endif  // TRESORIA_STORE_CONTEXT_H_
