#ifndef TRESORIA_STORE_VAULT_ACCESS_CODE_H_
#define TRESORIA_STORE_VAULT_ACCESS_CODE_H_

#include <string>

#include "store/hold/context.h"
#include "store/seal/secret.h"
#include "store/vault/entry_result.h"

namespace tresoria {

enum class SetCodeResult { Updated, Rejected };

constexpr size_t kCodeLength = 8;

// Decides whether `entered` opens the vault. With no code file at all every
// entry is granted; otherwise a wrong entry is recorded in the log. While a
// vault key exists the code file holds it wrapped under the code, and
// opening the wrap is the check. A grant fills ctx.seal when set: with the
// key, or, while there is none, with the code (to seal with later).
EntryResult CheckEntry(const StoreContext& ctx, const Secret& entered);

// Replaces the log with one record: date, two spaces, time, CR LF.
void RecordIllegalAttempt(const StoreContext& ctx);

// Stores a new code when both strings are equal and are 8 decimal digits.
// The old code stays in force until the new one is wholly written. While
// ctx.seal holds the vault key the key is wrapped under the new code (no
// file in the vault changes); a code file holding a wrap is never replaced
// without the key (Refusal), which would lose it.
SetCodeResult SetCode(const StoreContext& ctx, const Secret& newCode, const Secret& verifyCode);

// Writes the code file as the one `line` through the atomic replace, so a
// failure leaves the old code in force.
void StoreCodeLine(const StoreGuard& held, const std::string& line);

// Leaves the log existing and empty.
void ClearLog(const StoreContext& ctx);

}  // namespace tresoria

#endif  // TRESORIA_STORE_VAULT_ACCESS_CODE_H_
