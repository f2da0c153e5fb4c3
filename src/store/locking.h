#ifndef TRESORIA_STORE_LOCKING_H_
#define TRESORIA_STORE_LOCKING_H_

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "store/context.h"

namespace tresoria {

enum class AddResult { NotFound, Added };
enum class RemoveResult { NotFound, Removed };

// Added to every byte when locking, subtracted when unlocking (mod 256).
constexpr unsigned char ScrambleConstant = 0x5A;

// Told between blocks how many of the file's bytes are done; returning false
// asks to cancel, which throws Cancelled and leaves everything as it was.
using ProgressFn = std::function<bool(uint64_t done, uint64_t total)>;

class Cancelled : public std::runtime_error {
 public:
  Cancelled() : std::runtime_error("Nothing was changed") {}
};

// Puts a file into the vault: lists its name, scrambles its bytes in place
// and marks it hidden and read-only. NotFound when `name` is not an existing
// file. Files that must not be locked are refused with Refusal.
AddResult AddToVault(const StoreContext& ctx, const std::string& name,
                     const ProgressFn& progress = {});

// Takes a file out of the vault: restores its bytes, gives write access back
// and drops its name from the index. A name neither marked nor listed is
// refused with "File is not in the Vault!".
RemoveResult RemoveFromVault(const StoreContext& ctx, const std::string& name,
                             const ProgressFn& progress = {});

}  // namespace tresoria

#endif  // TRESORIA_STORE_LOCKING_H_
