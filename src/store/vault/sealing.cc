#include "store/vault/sealing.h"

#include "store/base/io_error.h"
#include "store/files/attributes.h"
#include "store/files/files.h"
#include "store/files/line_reader.h"
#include "store/index/vault_index.h"
#include "store/seal/key_wrap.h"
#include "store/vault/access_code.h"
#include "store/vault/locking.h"
#include "store/vault/marked_seal.h"
#include "store/vault/sealing_file.h"

namespace tresoria {
namespace {

// The recovery wraps the listed sealed files' marks keep, each once, for
// when the sealing file is gone or spoilt.
std::vector<std::string> WrapsInMarks(const StoreContext& ctx) {
  std::vector<std::string> wraps;
  std::optional<IndexReader> index;
  try {
    index.emplace(ctx);
  } catch (const StoreFailure&) {
    return wraps;
  }
  index->ForEach([&](const std::string& line) {
    try {
      auto file = ctx.env->OpenForReading(line);
      if (!IsMarked(ctx.env, *file)) return;
      const MarkedSeal seal = SealInNotes(ctx.env->NotesOf(*file));
      if (!seal.note) return;
      for (const std::string& known : wraps) {
        if (known == seal.note->recoveryWrap) return;
      }
      wraps.push_back(seal.note->recoveryWrap);
    } catch (const StoreFailure&) {
      // A file away or unreadable keeps its wrap to itself.
    }
  });
  return wraps;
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

Secret TurnSealingOn(const StoreContext& ctx, SealSession& session) {
  StoreGuard held(ctx);
  if (!FileExistsAt(ctx.env, ctx.paths.accessCode)) {
    throw Refusal("Set an access code first: the files are sealed with it");
  }
  if (!session.HasKey()) {
    if (!session.HasCode() || session.Code().empty() || CodeFileHoldsWrap(ctx)) {
      throw Refusal("Lock the Vault and enter the access code again to seal files");
    }
    Secret key = NewVaultKey();
    const std::string line = WrapUnderCode(key, session.Code(), ctx.sealKdf);
    // The code file first: until the sealing file says "on" nothing is
    // sealed, and a kill in between leaves the key wrapped under the code.
    StoreCodeLine(held, line);
    session.HoldKey(std::move(key));
  }
  Secret recoveryKey = NewRecoveryKey();
  SealingFile file;
  file.on = true;
  file.recoveryWrap = WrapUnderRecovery(session.Key(), recoveryKey);
  WriteSealingFile(held, file);
  return recoveryKey;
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
  std::vector<std::string> wraps;
  const SealingFile file = ReadSealingFile(ctx);
  if (!file.recoveryWrap.empty()) wraps.push_back(file.recoveryWrap);
  const auto tryWraps = [&](const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      Secret key(kSealKeyBytes);
      if (UnwrapWithRecovery(line, recoveryKey, &key) == UnwrapResult::kOpened) {
        session.HoldKey(std::move(key));
        return true;
      }
    }
    return false;
  };
  if (tryWraps(wraps) || tryWraps(WrapsInMarks(ctx))) return EntryResult::Granted;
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
