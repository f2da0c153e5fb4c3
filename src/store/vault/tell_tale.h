#ifndef TRESORIA_STORE_VAULT_TELL_TALE_H_
#define TRESORIA_STORE_VAULT_TELL_TALE_H_

#include <string>
#include <vector>

#include "store/hold/context.h"
#include "store/index/vault_index.h"

namespace tresoria {

// What the access screen's "SYSTEM TELL-TALE" panel shows: three texts, and
// the status phrases reached, in order, for the screen to append to its
// status box. When the log had to be created, the box's own text gives way
// to the phrases instead.
struct TellTaleReport {
  std::string lastAttempt;
  std::string systemFiles;
  std::string vaultFiles;
  bool logCreated = false;
  std::vector<std::string> phrases;
};

// Checks the store's and the vault's files, creating the log and the index
// when missing, and fills `report` step by step: when a step throws, the
// fields keep what the earlier steps gave them. `ahead`, the reads begun at
// start, goes to the vault check (AllListedFilesExist). Returns the index
// lines that check read, for the list; nothing where it did not run.
IndexRead RunTellTale(const StoreContext& ctx, TellTaleReport& report, IndexReadAhead ahead = {});

}  // namespace tresoria

#endif  // TRESORIA_STORE_VAULT_TELL_TALE_H_
