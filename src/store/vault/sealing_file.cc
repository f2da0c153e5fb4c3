#include "store/vault/sealing_file.h"

#include "store/base/io_error.h"
#include "store/files/files.h"
#include "store/files/line_reader.h"
#include "store/hold/store_replace.h"
#include "store/seal/key_id.h"
#include "store/seal/key_wrap.h"
#include "store/seal/secret.h"
#include "store/vault/seal_session.h"

namespace tresoria {
namespace {

constexpr char kOn[] = "on";
constexpr char kOff[] = "off";

}  // namespace

SealingFile ReadSealingFile(const StoreContext& ctx) {
  SealingFile file;
  file.present = true;
  int at = 0;
  try {
    // Opened where it is read, not looked up first: every add reads it.
    ForEachLine(
        ctx.env, ctx.paths.sealing, [] {},
        [&](const std::string& line) {
          if (at == 0) file.on = line == kOn;
          if (at == 1) file.recoveryWrap = line;
          ++at;
        });
  } catch (const IoError& e) {
    if (!e.IsNotFound()) throw;
    return SealingFile();
  }
  return file;
}

void WriteSealingFile(const StoreGuard& held, const SealingFile& file) {
  const std::string text = std::string(file.on ? kOn : kOff) + "\r\n" + file.recoveryWrap + "\r\n";
  ReplaceSteps steps;
  steps.produce = [&](ReadableFile*, WritableFile& out) { out.Append(text.data(), text.size()); };
  ReplaceStoreFile(held, held.ctx().paths.sealing, nullptr, steps);
}

bool CodeFileHoldsWrap(const StoreContext& ctx) {
  if (!FileExistsAt(ctx.env, ctx.paths.accessCode)) return false;
  std::string line = ReadFirstLine(ctx.env, ctx.paths.accessCode);
  const bool wrap = IsCodeWrap(line);
  Wipe(line);
  return wrap;
}

std::optional<SealingKey> KeyForSealing(const StoreGuard& held) {
  const StoreContext& ctx = held.ctx();
  SealingFile file = ReadSealingFile(ctx);
  const bool keyOpen = ctx.seal != nullptr && ctx.seal->HasKey();
  // A vault key exists (the entry opened it) but nothing says whether files
  // are sealed: shifting them would change the mode without a word.
  if (!file.present && keyOpen) {
    throw Refusal(
        "The Vault's sealing file is missing: choose \"Seal Files with the Access Code...\" to "
        "write it again");
  }
  if (!file.on) return std::nullopt;
  if (!keyOpen) {
    throw Refusal(
        "Sealing is on, but the Vault's key is not open: enter the Recovery Key on the access "
        "screen");
  }
  // The wrap goes into every mark: a spoilt one would spoil them all.
  if (!IsRecoveryWrap(file.recoveryWrap)) {
    throw Refusal(
        "The Vault's sealing file is spoilt: stop sealing and seal with the access code again");
  }
  // The wrap that goes into the mark must open to the very key that seals
  // the file, or the recovery key would open another: its name says so.
  const std::optional<KeyId> named = KeyIdOfWrap(file.recoveryWrap);
  if (!named) {
    throw Refusal(
        "The Vault's sealing file is from an older version: choose \"Seal Files with the Access "
        "Code...\" to write it again");
  }
  if (*named != KeyIdOf(ctx.seal->Key())) {
    throw Refusal(
        "The Vault's sealing file holds another key than the one open: choose \"Seal Files with "
        "the Access Code...\" to write it again");
  }
  return SealingKey{std::cref(ctx.seal->Key()), std::move(file.recoveryWrap)};
}

}  // namespace tresoria
