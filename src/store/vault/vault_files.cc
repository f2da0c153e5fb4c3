/*
 * Builds the inside screen's file list, pairing each index line with a state text. This run's
 * findings are checked first and the record entry second. A missing index gives an empty list with
 * only sealingOn set.
 */
#include "store/vault/vault_files.h"

#include "store/files/files.h"
#include "store/index/vault_index.h"
#include "store/index/vault_record.h"
#include "store/vault/sealing.h"

namespace tresoria {
namespace {

const char* StateOf(const StoreContext& ctx, const VaultRecord& record, const std::string& name) {
  // What this run found outranks the record: the record tells how the file
  // was left, the finding how it is now.
  if (ctx.findings) {
    // Missing is checked before changed, so a name found in both shows as missing.
    if (ctx.findings->missing.contains(name)) return kStateMissing;
    if (ctx.findings->changed.contains(name)) return kStateChanged;
  }
  const RecordEntry* entry = record.Find(name);
  // The name is listed in the index but has no entry in the record.
  if (entry == nullptr) return kStateNotRecorded;
  switch (entry->state) {
    case RecordEntry::State::kShifted:
      return kStateShifted;
    case RecordEntry::State::kSealed:
      return kStateSealed;
    case RecordEntry::State::kPlain:
      break;
  }
  return kStatePlain;
}

}  // namespace

VaultFiles ListVaultFiles(const StoreContext& ctx) {
  const StoreGuard held(ctx);
  VaultFiles files;
  files.sealingOn = ReadSealingState(ctx).on;
  if (!FileExistsAt(ctx.env, ctx.paths.vaultIndex)) return files;
  const VaultRecord record = VaultRecord::Read(ctx.env, ctx.paths.record);
  LoadIndex(ctx, [&](const std::string& line) {
    files.rows.push_back({line, StateOf(ctx, record, line)});
  });
  return files;
}

}  // namespace tresoria
