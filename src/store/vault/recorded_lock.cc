#include "store/vault/recorded_lock.h"

#include "store/base/io_error.h"

namespace tresoria {

std::optional<RecordEntry> RecordFor(const StoreGuard& held, const std::string& name,
                                     const std::vector<std::string>& lines) {
  const VaultRecord record = VaultRecord::Read(held.ctx().env, held.ctx().paths.record);
  if (const RecordEntry* entry = record.Find(name)) return *entry;
  for (const std::string& line : lines) {
    if (const RecordEntry* entry = record.Find(line)) return *entry;
  }
  return std::nullopt;
}

void RecordLocked(const StoreGuard& held, const std::string& name) {
  Env* env = held.ctx().env;
  auto file = env->OpenForReading(name);
  const RecordEntry entry = EntryOf(env, *file);
  file->Close();
  PutInRecord(held, name, entry);
  if (const auto& findings = held.ctx().findings) {
    findings->missing.erase(name);
    findings->changed.erase(name);
  }
}

void DropRecorded(const StoreGuard& held, const std::string& name,
                  const std::vector<std::string>& lines) {
  VaultRecord record = VaultRecord::Read(held.ctx().env, held.ctx().paths.record);
  bool dropped = record.Drop(name);
  for (const std::string& line : lines) dropped = record.Drop(line) || dropped;
  // Unstamped: the change it comes before, and the index's, are still to be
  // made.
  if (dropped) record.Write(held, /*inStep=*/false);
}

void CheckAgainstRecord(const StoreGuard& held, const std::string& name, const RecordEntry& entry,
                        bool marked, const LockNotes& notes, const FileInfo& now,
                        MarkedSeal* seal) {
  const auto refuse = [&](const char* why) {
    if (const auto& findings = held.ctx().findings) findings->changed.insert(name);
    throw Refusal(why);
  };
  if (entry.state == RecordEntry::State::kShifted) {
    // Shifting back what an editor wrote into it would turn it to garbage;
    // a sealed file in its place is another file.
    if (!entry.Describes(now) || (marked && (notes.sealToken || notes.sealUnreadable))) {
      refuse(kChangedSinceLocked);
    }
    return;
  }
  // Sealed: its tag decides whether the bytes are the ones sealed, wherever
  // they have been copied; the seal must be the one recorded.
  if (!entry.seal) return;  // recorded unreadable: the mark's own refusal holds
  if (marked) {
    if (notes.sealToken != entry.seal->token) refuse(kNotTheSealedOne);
    return;
  }
  LockNotes recorded;
  recorded.sealToken = entry.seal->token;
  recorded.restore = entry.seal->restore;
  *seal = SealInNotes(recorded);
}

}  // namespace tresoria
