#ifndef TRESORIA_STORE_TELL_TALE_H_
#define TRESORIA_STORE_TELL_TALE_H_

#include <string>

#include "store/context.h"

namespace tresoria {

// The four texts of the access screen's "SYSTEM TELL-TALE" panel.
struct TellTaleReport {
  std::string lastAttempt;
  std::string systemFiles;
  std::string vaultFiles;
  std::string status;  // preset by the caller with the status box's text
};

// Checks the store's and the vault's files, creating the log and the index
// when missing, and fills `report` step by step: when a step throws, the
// fields keep what the earlier steps gave them.
void RunTellTale(const StoreContext& ctx, TellTaleReport& report);

}  // namespace tresoria

#endif  // TRESORIA_STORE_TELL_TALE_H_
