#ifndef TRESORIA_STORE_INDEX_VAULT_RECORD_H_
#define TRESORIA_STORE_INDEX_VAULT_RECORD_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "store/platform/env.h"

namespace tresoria {

class StoreGuard;
struct StoreContext;

// A sealed file's seal as the record keeps it: the mark's token byte for
// byte (lock_notes.h), which holds the nonce, the tag, the key's identifier
// and the recovery wrap, and the restore record beside it. Like the platform, the record never
// reads it.
struct RecordedSeal {
  std::string token;
  // What the mark said taking out gives back (LockNotes::restore): a seal's
  // tag covers it, so a file whose mark a copy dropped opens only with it.
  std::string restore;
  bool operator==(const RecordedSeal&) const = default;
};

// What the vault knew of one listed file when it last changed it.
struct RecordEntry {
  enum class State {
    kShifted,  // locked, its bytes shifted
    kSealed,   // locked, its bytes sealed under `seal`
    kPlain,    // listed but bearing no mark when the record was made
  };
  State state = State::kPlain;
  // The file as locked, shifted or sealed: which file, its size and its
  // modification time then.
  FileId id;
  uint64_t size = 0;
  int64_t modifiedNs = 0;
  std::optional<RecordedSeal> seal;  // kSealed only

  bool Locked() const { return state != State::kPlain; }
  // Whether `now` is the very file recorded, unwritten since. Not its
  // volume's number: a file system mounted again may come back under another
  // device (a stick in another port, another loop device), the file and its
  // times unchanged.
  bool Describes(const FileInfo& now) const {
    return now.id.file == id.file && now.size == size && now.modifiedNs == modifiedNs;
  }
  bool operator==(const RecordEntry&) const = default;
};

// The vault's record ("record.dat" beside the index): one entry per listed
// name, kept in step with the index by every add, removal and seal, and
// brought into step at each start (BringRecordInStep). Where the record and
// a file disagree, nothing is changed: the record answers, it never guesses.
class VaultRecord {
 public:
  // The store's record; `existed` tells whether there was one that read as
  // a record (a missing or spoilt one reads empty, and is made anew from the
  // marks at the next start).
  static VaultRecord Read(Env* env, const std::string& path, bool* existed = nullptr);

  const RecordEntry* Find(std::string_view name) const;
  void Put(const std::string& name, const RecordEntry& entry) { entries_[name] = entry; }
  bool Drop(std::string_view name);
  const std::map<std::string, RecordEntry, std::less<>>& Entries() const { return entries_; }

  // Puts this record in the store's place, through the atomic replace. With
  // `inStep`, the record says it is in step with the index as the index now
  // stands (its identity, size and times), which spares the next start a
  // look; without, the next start brings it into step.
  void Write(const StoreGuard& held, bool inStep = true) const;

  // The index's stamp this record was written in step with; "-" for none.
  const std::string& stamp() const { return stamp_; }
  void set_stamp(std::string stamp) { stamp_ = std::move(stamp); }

  std::string Text() const;
  // nullopt where `text` is not a whole record this program wrote.
  static std::optional<VaultRecord> FromText(std::string_view text);

  bool operator==(const VaultRecord&) const = default;

 private:
  std::map<std::string, RecordEntry, std::less<>> entries_;
  std::string stamp_ = "-";
};

// The entry of `name`, read from the store's record.
std::optional<RecordEntry> RecordedEntry(const StoreGuard& held, std::string_view name);
// Puts or drops one entry, rewriting the record (only where it changes).
// Dropping leaves the record unstamped: it comes before the change the entry
// told of, and the index changes after it.
void PutInRecord(const StoreGuard& held, const std::string& name, const RecordEntry& entry);
void DropFromRecord(const StoreGuard& held, std::string_view name);

// The index's stamp as it stands now: its identity, size and times.
std::string IndexStamp(const StoreGuard& held);
// The stamp the store's record was written with, read from its first line
// alone; "-" where there is none, or no record.
std::string RecordStamp(Env* env, const std::string& path);

// What the record should say of the file open as `file` (the mark read from
// the open file; its seal token taken as it stands).
RecordEntry EntryOf(Env* env, ReadableFile& file);

// At each start, after the sweep: every listed line without an entry gets
// one from its file as it stands (an older store's whole index, or a file a
// cut operation left unrecorded), entries of names no longer listed go, and
// the record is rewritten where this changed it. A file that cannot be
// reached gets no entry and is looked at again at the next start.
void BringRecordInStep(const StoreContext& ctx);

}  // namespace tresoria

#endif  // TRESORIA_STORE_INDEX_VAULT_RECORD_H_
