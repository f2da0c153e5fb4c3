#include "store/vault/sealing.h"

#include <algorithm>

#include "store/base/io_error.h"
#include "store/files/attributes.h"
#include "store/files/files.h"
#include "store/files/line_reader.h"
#include "store/index/vault_index.h"
#include "store/seal/key_id.h"
#include "store/seal/key_wrap.h"
#include "store/vault/access_code.h"
#include "store/vault/locking.h"
#include "store/vault/marked_seal.h"
#include "store/vault/sealing_file.h"

namespace tresoria {
namespace {

// What the listed sealed files' marks say: whether there is any, the keys
// they name (each once), and their recovery wraps (each once), for when
// the sealing file is gone or spoilt.
struct SealedInVault {
  bool any = false;
  bool unread = false;  // a listed file away or unreadable: it may be sealed
  std::vector<KeyId> keys;
  std::vector<std::string> wraps;
};

template <typename T>
void AddOnce(std::vector<T>& list, const T& item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

SealedInVault ScanSealed(const StoreContext& ctx) {
  SealedInVault found;
  std::optional<IndexReader> index;
  try {
    index.emplace(ctx);
  } catch (const StoreFailure&) {
    found.unread = true;
    return found;
  }
  index->ForEach([&](const std::string& line) {
    try {
      auto file = ctx.env->OpenForReading(line);
      if (!IsMarked(ctx.env, *file)) return;
      const MarkedSeal seal = SealInNotes(ctx.env->NotesOf(*file));
      if (!seal.note && !seal.unreadable) return;
      found.any = true;
      if (!seal.note) return;
      if (seal.note->version >= 2) AddOnce(found.keys, seal.note->keyId);
      AddOnce(found.wraps, seal.note->recoveryWrap);
    } catch (const StoreFailure&) {
      // A file away or unreadable keeps its seal to itself.
      found.unread = true;
    }
  });
  return found;
}

// The vault key the recovery key opens from the sealing file's wrap or,
// where that does not, from a listed sealed file's mark.
std::optional<Secret> OpenWithRecovery(const StoreContext& ctx, const Secret& recoveryKey) {
  std::vector<std::string> wraps;
  const SealingFile file = ReadSealingFile(ctx);
  if (!file.recoveryWrap.empty()) wraps.push_back(file.recoveryWrap);
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::string& line : wraps) {
      Secret key(kSealKeyBytes);
      if (UnwrapWithRecovery(line, recoveryKey, &key) == UnwrapResult::kOpened) return key;
    }
    if (pass == 0) wraps = ScanSealed(ctx).wraps;
  }
  return std::nullopt;
}

}  // namespace

SealingState ReadSealingState(const StoreContext& ctx) {
  StoreGuard held(ctx);
  SealingState state;
  state.codeSet = FileExistsAt(ctx.env, ctx.paths.accessCode);
  state.keyMade = CodeFileHoldsWrap(ctx);
  state.on = ReadSealingFile(ctx).on;
  return state;
}

std::optional<Secret> TurnSealingOn(const StoreContext& ctx, SealSession& session,
                                    const Secret* recoveryKey) {
  StoreGuard held(ctx);
  if (!FileExistsAt(ctx.env, ctx.paths.accessCode)) {
    throw Refusal("Set an access code first: the files are sealed with it");
  }
  const SealedInVault sealed = ScanSealed(ctx);
  if (!session.HasKey()) {
    if (!session.HasCode() || session.Code().empty() || CodeFileHoldsWrap(ctx)) {
      throw Refusal("Lock the Vault and enter the access code again to seal files");
    }
    std::optional<Secret> key;
    if (recoveryKey != nullptr) {
      key = OpenWithRecovery(ctx, *recoveryKey);
      if (!key) {
        throw Refusal(
            "This Recovery Key opens none of the files sealed in the Vault: nothing was changed");
      }
    } else if (sealed.any || (sealed.unread && !ReadSealingFile(ctx).recoveryWrap.empty())) {
      // One key at a time: a new one would leave the files sealed behind
      // it, and a key made before may seal a file that cannot be read now.
      return std::nullopt;
    } else {
      key = NewVaultKey();
    }
    const std::string line = WrapUnderCode(*key, session.Code(), ctx.sealKdf);
    // The code file first: until the sealing file says "on" nothing is
    // sealed, and a kill in between leaves the key wrapped under the code.
    StoreCodeLine(held, line);
    session.HoldKey(std::move(*key));
  }
  const KeyId id = KeyIdOf(session.Key());
  for (const KeyId& other : sealed.keys) {
    if (other != id) {
      throw Refusal(
          "Files in the Vault are sealed with another key than the one open: take them out with "
          "their Recovery Key before sealing again");
    }
  }
  Secret recovery = NewRecoveryKey();
  SealingFile file;
  file.on = true;
  file.recoveryWrap = WrapUnderRecovery(session.Key(), recovery);
  WriteSealingFile(held, file);
  return recovery;
}

void StopSealing(const StoreContext& ctx) {
  StoreGuard held(ctx);
  SealingFile file = ReadSealingFile(ctx);
  if (!file.on) return;
  file.on = false;
  WriteSealingFile(held, file);
}

EntryResult EnterWithRecoveryKey(const StoreContext& ctx, const Secret& recoveryKey,
                                 SealSession& session) {
  StoreGuard held(ctx);
  std::optional<Secret> key = OpenWithRecovery(ctx, recoveryKey);
  if (key) {
    session.HoldKey(std::move(*key));
    return EntryResult::Granted;
  }
  RecordIllegalAttempt(ctx);
  return EntryResult::Denied;
}

SealPassResult SealFilesInVault(
    const StoreContext& ctx,
    const std::function<void(const std::string&, const std::function<void(const ProgressFn&)>&)>&
        withProgress) {
  SealPassResult result;
  std::vector<std::string> names;
  {
    StoreGuard held(ctx);
    if (!ReadSealingFile(ctx).on)
      throw Refusal("Sealing is off: turn it on to seal the files in the Vault");
    IndexReader index(ctx);
    index.ForEach([&](const std::string& line) { names.push_back(line); });
  }
  for (const std::string& name : names) {
    try {
      SealResult sealed = SealResult::NotLocked;
      withProgress(
          name, [&](const ProgressFn& progress) { sealed = SealLockedFile(ctx, name, progress); });
      if (sealed == SealResult::Sealed) ++result.sealed;
    } catch (const Cancelled&) {
      result.cancelled = true;
      break;
    } catch (const StoreFailure& e) {
      result.failed.push_back(name + ": " + e.what());
    }
  }
  return result;
}

}  // namespace tresoria
