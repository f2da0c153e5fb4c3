#ifndef TRESORIA_STORE_VAULT_ENTRY_RESULT_H_
#define TRESORIA_STORE_VAULT_ENTRY_RESULT_H_

namespace tresoria {

// What an entry gives, with the code (CheckEntry) or the recovery key
// (EnterWithRecoveryKey).
enum class EntryResult { Granted, Denied };

}  // namespace tresoria

#endif  // TRESORIA_STORE_VAULT_ENTRY_RESULT_H_
