/*
 * Keeps the vault's record of listed files as text: a header line carrying an index stamp, then
 * one line per entry, turned into text by Text and back by FromText. Read loads the whole file and
 * treats a missing or unparsable one as an empty record. Write stamps a copy and replaces the
 * file, or removes the file when no entry is left. RecordedEntry, PutInRecord and DropFromRecord
 * each read the record afresh, change one entry and write back only when it changed. IndexStamp
 * and RecordStamp give the two stamps compared to tell whether record and index are in step, and
 * EntryOf builds an entry from an open file and its mark.
 */
#include "store/index/vault_record.h"

#include <charconv>
#include <vector>

#include "store/base/hex.h"
#include "store/base/io_error.h"
#include "store/base/paths.h"
#include "store/files/line_reader.h"
#include "store/hold/context.h"
#include "store/hold/store_replace.h"

namespace tresoria {
namespace {

constexpr std::string_view kHeader = "tresoria record 1";
// Indexed by RecordEntry::State, so this order must match the enum's: Text writes kStates[state],
// and ParseEntry casts the position it finds back to a State.
constexpr std::string_view kStates[] = {"shifted", "sealed", "plain"};

template <typename T>
bool ParseNumber(std::string_view text, T* value) {
  // Succeeds only when the whole text is one number in T's range: "12x" stops short of the end,
  // and an out-of-range value sets ec.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size();
}

// The next field up to a space, taken off the front of `line`.
std::optional<std::string_view> TakeField(std::string_view* line) {
  const size_t space = line->find(' ');
  // A leading space would be an empty field, so doubled spaces are refused. No space left means no
  // name follows the field, which is refused too.
  if (space == std::string_view::npos || space == 0) return std::nullopt;
  const std::string_view field = line->substr(0, space);
  line->remove_prefix(space + 1);
  return field;
}

// "<state> <volume> <file> <size> <mtime> <seal or -> <restore hex or -> <name>":
// the name last, as it may hold spaces; the restore record in hex, as it does.
bool ParseEntry(std::string_view line, std::string* name, RecordEntry* entry) {
  // Seven fields come before the name. Any one missing fails the line.
  std::optional<std::string_view> f[7];
  for (auto& field : f) {
    field = TakeField(&line);
    if (!field) return false;
  }
  size_t state = 0;
  while (state < std::size(kStates) && kStates[state] != *f[0]) ++state;
  // After seven fields the rest is the name, which must not be empty: "plain 1 2 3 4 - - my file"
  // gives the name "my file".
  if (state == std::size(kStates) || line.empty()) return false;
  entry->state = static_cast<RecordEntry::State>(state);
  // modifiedNs is signed, so a negative time parses back as Text wrote it.
  if (!ParseNumber(*f[1], &entry->id.volume) || !ParseNumber(*f[2], &entry->id.file) ||
      !ParseNumber(*f[3], &entry->size) || !ParseNumber(*f[4], &entry->modifiedNs)) {
    return false;
  }
  if (*f[5] != "-") {
    entry->seal = RecordedSeal{std::string(*f[5]), {}};
    // Text writes an empty restore as "-", so "-" reads back as empty and the entry round-trips
    // equal.
    if (*f[6] != "-") {
      std::optional<std::string> restore = Unhex(*f[6]);
      if (!restore) return false;
      entry->seal->restore = std::move(*restore);
    }
  } else if (*f[6] != "-") {
    return false;
  }
  *name = std::string(line);
  return true;
}

}  // namespace

// The pointer points into entries_ and stays valid until that entry is dropped or the record is
// gone.
const RecordEntry* VaultRecord::Find(std::string_view name) const {
  const auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

// Returns false for an absent name, which lets DropFromRecord skip the rewrite.
bool VaultRecord::Drop(std::string_view name) {
  const auto it = entries_.find(name);
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

// Entries come out in the map's name order, each line ended by CR LF, the last one included, which
// FromText requires.
std::string VaultRecord::Text() const {
  std::string text(kHeader);
  text += ' ';
  text += stamp_;
  text += "\r\n";
  for (const auto& [name, e] : entries_) {
    text += kStates[static_cast<int>(e.state)];
    for (const uint64_t n : {e.id.volume, e.id.file, e.size}) {
      text += ' ';
      text += std::to_string(n);
    }
    text += ' ';
    // Kept out of the list above: it is signed, and that list is of uint64_t.
    text += std::to_string(e.modifiedNs);
    text += ' ';
    text += e.seal ? e.seal->token : "-";
    text += ' ';
    text += e.seal && !e.seal->restore.empty() ? Hex(e.seal->restore) : "-";
    text += ' ';
    text += name;
    text += "\r\n";
  }
  return text;
}

std::optional<VaultRecord> VaultRecord::FromText(std::string_view text) {
  VaultRecord record;
  bool first = true;
  bool whole = true;
  // Each line is handed over as a start and a size within `text`.
  SplitLines(text, kLongestIndexLine + 256, [&](size_t start, size_t size) {
    const std::string_view line = text.substr(start, size);
    if (first) {
      // The header needs at least one stamp byte after its space: "tresoria record 1 -" is the
      // shortest that passes.
      whole = line.size() > kHeader.size() + 1 && line.starts_with(kHeader) &&
              line[kHeader.size()] == ' ';
      if (whole) record.stamp_ = std::string(line.substr(kHeader.size() + 1));
      first = false;
      return;
    }
    std::string name;
    RecordEntry entry;
    // Once one line fails, every later line is skipped and the whole text is refused.
    if (!whole || !ParseEntry(line, &name, &entry)) {
      whole = false;
      return;
    }
    // A name listed twice keeps its later line.
    record.entries_[std::move(name)] = std::move(entry);
  });
  // A record cut short by a power cut ends without its last line end.
  if (first || !whole || text.size() < 2 || text.substr(text.size() - 2) != "\r\n") {
    return std::nullopt;
  }
  return record;
}

// A missing file gives an empty record stamped "-". Any other IoError from opening goes to the
// caller.
VaultRecord VaultRecord::Read(Env* env, const std::string& path, bool* existed) {
  if (existed != nullptr) *existed = false;
  std::unique_ptr<ReadableFile> file;
  try {
    file = env->OpenForReading(path);
  } catch (const IoError& e) {
    if (e.IsNotFound()) return {};
    throw;
  }
  std::string text;
  char buf[64 << 10];
  while (const size_t n = file->Read(buf, sizeof buf)) text.append(buf, n);
  file->Close();
  std::optional<VaultRecord> record = FromText(text);
  // A spoilt record reads as empty, just as a missing one does, with `existed` left false.
  if (!record) return {};
  if (existed != nullptr) *existed = true;
  return std::move(*record);
}

void VaultRecord::Write(const StoreGuard& held, bool inStep) const {
  if (entries_.empty()) {
    // A record of nothing says what no record says: the store keeps no file
    // for it.
    try {
      held.ctx().env->RemoveFile(held.ctx().paths.record);
    } catch (const IoError& e) {
      // A record already missing is what this step wants.
      if (!e.IsNotFound()) throw;
    }
    return;
  }
  // A copy, so this record's own stamp is left as it was.
  VaultRecord stamped = *this;
  stamped.stamp_ = inStep ? IndexStamp(held) : "-";
  const std::string text = stamped.Text();
  ReplaceSteps steps;
  // The old file's bytes are never read: the new text is written whole.
  steps.produce = [&](ReadableFile*, WritableFile& out) { out.Append(text.data(), text.size()); };
  ReplaceStoreFile(held, held.ctx().paths.record, nullptr, steps);
}

std::optional<RecordEntry> RecordedEntry(const StoreGuard& held, std::string_view name) {
  const VaultRecord record = VaultRecord::Read(held.ctx().env, held.ctx().paths.record);
  const RecordEntry* entry = record.Find(name);
  if (entry == nullptr) return std::nullopt;
  return *entry;
}

void PutInRecord(const StoreGuard& held, const std::string& name, const RecordEntry& entry) {
  VaultRecord record = VaultRecord::Read(held.ctx().env, held.ctx().paths.record);
  const RecordEntry* was = record.Find(name);
  // An unchanged entry leaves the file alone, its stamp included.
  if (was != nullptr && *was == entry) return;
  record.Put(name, entry);
  record.Write(held);
}

void DropFromRecord(const StoreGuard& held, std::string_view name) {
  VaultRecord record = VaultRecord::Read(held.ctx().env, held.ctx().paths.record);
  if (record.Drop(name)) record.Write(held, /*inStep=*/false);
}

// Joins five numbers with dots: volume 5, file 42, size 100, modified 7 and changed 9 give
// "5.42.100.7.9".
std::string IndexStamp(const StoreGuard& held) {
  // Looked at in the store folder held open, as the index's own rewrites
  // reach it; its readers still open it where it is, once.
  FileInfo info;
  // An index that cannot be looked at gives "-", the same as no stamp.
  if (!held.ctx().env->StatIn(held.folder(), BaseName(held.ctx().paths.vaultIndex), &info)) {
    return "-";
  }
  std::string stamp;
  for (const int64_t n : {static_cast<int64_t>(info.id.volume), static_cast<int64_t>(info.id.file),
                          static_cast<int64_t>(info.size), info.modifiedNs, info.changedNs}) {
    if (!stamp.empty()) stamp += '.';
    stamp += std::to_string(n);
  }
  return stamp;
}

// Reads at most 256 bytes, so a header line not ended within them gives "-". The entries after it
// are not checked.
std::string RecordStamp(Env* env, const std::string& path) {
  try {
    auto file = env->OpenForReading(path);
    char buf[256];
    size_t got = 0;
    while (got < sizeof buf) {
      const size_t n = file->Read(buf + got, sizeof buf - got);
      if (n == 0) break;
      got += n;
    }
    file->Close();
    const std::string_view text(buf, got);
    const size_t end = text.find("\r\n");
    // As in FromText, the stamp must be at least one byte long.
    if (end == std::string_view::npos || !text.starts_with(kHeader) || end <= kHeader.size() + 1 ||
        text[kHeader.size()] != ' ') {
      return "-";
    }
    return std::string(text.substr(kHeader.size() + 1, end - kHeader.size() - 1));
  } catch (const IoError&) {
    return "-";
  }
}

RecordEntry EntryOf(Env* env, ReadableFile& file) {
  RecordEntry entry;
  const FileInfo info = file.Info();
  entry.id = info.id;
  entry.size = info.size;
  entry.modifiedNs = info.modifiedNs;
  // An unmarked file keeps the default kPlain and no seal.
  if (!env->IsMarked(file)) return entry;
  const LockNotes notes = env->NotesOf(file);
  // The seal's token and restore are taken as the mark's notes give them.
  if (notes.sealToken) {
    entry.state = RecordEntry::State::kSealed;
    entry.seal = RecordedSeal{*notes.sealToken, notes.restore};
  } else {
    // A seal the mark names but that cannot be read stays a sealed file's:
    // it is never shifted on a guess.
    entry.state = notes.sealUnreadable ? RecordEntry::State::kSealed : RecordEntry::State::kShifted;
  }
  return entry;
}

}  // namespace tresoria
