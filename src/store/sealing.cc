/*
 * Keeps the sealing file, which holds an on/off line and the vault key wrapped under the recovery
 * key, and reads and writes it under the store guard. TurnSealingOn writes the code file's wrap
 * before the sealing file, and the SealSession then holds the key that KeyForSealing hands to the
 * lock. Recovery entry tries the sealing file's wrap first and searches the marks of indexed files
 * only when that fails. SealFilesInVault lists the index under the guard, then seals the files one
 * by one outside it.
 */
#include "store/sealing.h"

#include <cstring>

#include "store/attributes.h"
#include "store/files.h"
#include "store/io_error.h"
#include "store/key_wrap.h"
#include "store/line_reader.h"
#include "store/locking.h"
#include "store/seal_stream.h"
#include "store/vault_index.h"

namespace tresoria {
namespace {

constexpr char kOn[] = "on";
constexpr char kOff[] = "off";

// The sealing file: "on" or "off", then the recovery wrap. A missing file is
// sealing never turned on.
struct SealingFile {
  bool on = false;
  std::string recoveryWrap;
};

SealingFile ReadSealingFile(const StoreContext& ctx) {
  SealingFile file;
  // Counts lines so that only the first (the flag) and the second (the wrap) are kept; any later
  // lines are ignored.
  int at = 0;
  try {
    // Opened where it is read, not looked up first: every add reads it.
    ForEachLine(ctx.env, ctx.paths.sealing, [] {}, [&](const std::string& line) {
      // Any first line other than exactly "on", including "off" or a damaged line, reads as off.
      if (at == 0) file.on = line == kOn;
      if (at == 1) file.recoveryWrap = line;
      ++at;
    });
  } catch (const IoError& e) {
    // Only a missing file means off; any other read failure propagates.
    if (!e.IsNotFound()) throw;
    return SealingFile();
  }
  return file;
}

void WriteSealingFile(const StoreGuard& held, const SealingFile& file) {
  const std::string text =
      std::string(file.on ? kOn : kOff) + "\r\n" + file.recoveryWrap + "\r\n";
  ReplaceSteps steps;
  steps.produce = [&](ReadableFile*, WritableFile& out) { out.Append(text.data(), text.size()); };
  ReplaceThroughTemp(held, held.ctx().paths.sealing, nullptr, steps);
}

bool CodeFileHoldsWrap(const StoreContext& ctx) {
  if (!FileExistsAt(ctx.env, ctx.paths.accessCode)) return false;
  std::string line = ReadFirstLine(ctx.env, ctx.paths.accessCode);
  const bool wrap = IsCodeWrap(line);
  Wipe(line);
  return wrap;
}

// The recovery wraps the listed sealed files' marks keep, each once, for
// when the sealing file is gone or spoilt.
std::vector<std::string> WrapsInMarks(const StoreContext& ctx) {
  std::vector<std::string> wraps;
  std::optional<IndexReader> index;
  try {
    index.emplace(ctx);
  } catch (const StoreFailure&) {
    // With no readable index there are no marks to search, so the list comes back empty.
    return wraps;
  }
  index->ForEach([&](const std::string& line) {
    try {
      auto file = ctx.env->OpenForReading(line);
      if (!IsMarked(ctx.env, *file)) return;
      const LockNotes notes = ctx.env->NotesOf(*file);
      if (!notes.seal) return;
      // A linear duplicate check, so each wrap is tried once however many files carry it.
      for (const std::string& known : wraps) {
        if (known == notes.seal->recoveryWrap) return;
      }
      wraps.push_back(notes.seal->recoveryWrap);
    } catch (const StoreFailure&) {
      // A file away or unreadable keeps its wrap to itself.
    }
  });
  return wraps;
}

}  // namespace

void SealSession::Forget() {
  key_.reset();
  code_.reset();
}

void SealSession::HoldCode(const std::string& code) {
  // One byte more than the code, which Code() drops again, so even an empty code yields a
  // non-empty buffer.
  GuardedBytes bytes(code.size() + 1);
  std::memcpy(bytes.data(), code.data(), code.size());
  code_ = std::move(bytes);
}

std::string SealSession::Code() const {
  if (!code_) return "";
  return std::string(reinterpret_cast<const char*>(code_->data()), code_->size() - 1);
}

SealingState ReadSealingState(const StoreContext& ctx) {
  StoreGuard held(ctx);
  SealingState state;
  state.codeSet = FileExistsAt(ctx.env, ctx.paths.accessCode);
  state.keyMade = CodeFileHoldsWrap(ctx);
  state.on = ReadSealingFile(ctx).on;
  return state;
}

std::string TurnSealingOn(const StoreContext& ctx, SealSession& session) {
  StoreGuard held(ctx);
  if (!FileExistsAt(ctx.env, ctx.paths.accessCode)) {
    throw Refusal("Set an access code first: the files are sealed with it");
  }
  if (!session.HasKey()) {
    std::string code = session.Code();
    // An empty code means none is held this run. A wrap already in the code file means a key
    // exists that this session did not open.
    if (code.empty() || CodeFileHoldsWrap(ctx)) {
      Wipe(code);
      throw Refusal("Lock the Vault and enter the access code again to seal files");
    }
    GuardedBytes key = NewVaultKey();
    std::string line;
    try {
      line = WrapUnderCode(key, code, ctx.sealKdf);
    } catch (...) {
      Wipe(code);
      throw;
    }
    Wipe(code);
    // The code file first: until the sealing file says "on" nothing is
    // sealed, and a kill in between leaves the key wrapped under the code.
    StoreCodeLine(held, line);
    session.HoldKey(std::move(key));
  }
  // A fresh recovery key is made on every call; files sealed earlier keep the old wrap in their
  // marks.
  const std::string recoveryKey = NewRecoveryKey();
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

const GuardedBytes* KeyForSealing(const StoreGuard& held, std::string* recoveryWrap) {
  const StoreContext& ctx = held.ctx();
  const SealingFile file = ReadSealingFile(ctx);
  if (!file.on) return nullptr;
  // ctx.seal may be null; either way, with no key held the call is refused.
  if (ctx.seal == nullptr || !ctx.seal->HasKey()) {
    throw Refusal(
        "Sealing is on, but the Vault's key is not open: enter the Recovery Key on the access "
        "screen");
  }
  // The wrap goes into every mark: a spoilt one would spoil them all.
  if (!IsRecoveryWrap(file.recoveryWrap)) {
    throw Refusal(
        "The Vault's sealing file is spoilt: stop sealing and seal with the access code again");
  }
  *recoveryWrap = file.recoveryWrap;
  return &ctx.seal->Key();
}

EntryResult EnterWithRecoveryKey(const StoreContext& ctx, const std::string& recoveryKey,
                                 SealSession& session) {
  StoreGuard held(ctx);
  std::vector<std::string> wraps;
  const SealingFile file = ReadSealingFile(ctx);
  // An empty wrap, as a missing sealing file yields, is not tried.
  if (!file.recoveryWrap.empty()) wraps.push_back(file.recoveryWrap);
  const auto tryWraps = [&](const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      GuardedBytes key(kSealKeyBytes);
      if (UnwrapWithRecovery(line, recoveryKey, &key) == UnwrapResult::kOpened) {
        session.HoldKey(std::move(key));
        return true;
      }
    }
    return false;
  };
  // The || short-circuits, so the marks are scanned only when the sealing file's wrap fails; the
  // first wrap that opens supplies the key.
  if (tryWraps(wraps) || tryWraps(WrapsInMarks(ctx))) return EntryResult::Granted;
  // When both searches fail, the attempt is logged as a wrong entry.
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
    if (!ReadSealingFile(ctx).on) throw Refusal("Sealing is off: turn it on to seal the files in the Vault");
    IndexReader index(ctx);
    // Names are gathered inside this scope, so the guard is released before any file is sealed.
    index.ForEach([&](const std::string& line) { names.push_back(line); });
  }
  for (const std::string& name : names) {
    try {
      // Stays NotLocked, and is not counted, if withProgress never runs the work.
      SealResult sealed = SealResult::NotLocked;
      withProgress(name, [&](const ProgressFn& progress) {
        sealed = SealLockedFile(ctx, name, progress);
      });
      if (sealed == SealResult::Sealed) ++result.sealed;
    } catch (const Cancelled&) {
      // A cancel stops the whole pass, and files after the current one are not tried.
      result.cancelled = true;
      break;
    } catch (const StoreFailure& e) {
      // Other store failures are recorded and the pass moves on to the next file.
      result.failed.push_back(name + ": " + e.what());
    }
  }
  return result;
}

}  // namespace tresoria
