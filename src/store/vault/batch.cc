#include "store/vault/batch.h"

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "store/base/io_error.h"
#include "store/base/paths.h"
#include "store/base/progress.h"
#include "store/files/attributes.h"
#include "store/files/files.h"
#include "store/files/scramble.h"
#include "store/hold/in_flight.h"
#include "store/hold/replace_group.h"
#include "store/index/vault_index.h"
#include "store/index/vault_record.h"
#include "store/vault/hidden_list.h"
#include "store/vault/lock_checks.h"
#include "store/vault/marked_seal.h"
#include "store/vault/recorded_lock.h"
#include "store/vault/seal_session.h"
#include "store/vault/sealed_copy.h"
#include "store/vault/sealing_file.h"

namespace tresoria {
namespace {

// A step of a batch: its files are listed in one append, put on the
// in-flight record in one rewrite, and recorded in one rewrite of the
// vault's record. Each of its files' working copies stands whole beside its
// file until the step's swaps, so a step is bounded in bytes as in files
// (and in the descriptors it holds open).
constexpr size_t kStepFiles = 256;
constexpr uint64_t kStepBytes = uint64_t{64} << 20;

constexpr const char* kDoesNotExist = "File Does Not Exist!";

// The error box's words for one file: its message with a full stop where
// the error box adds one.
std::string Reason(const std::exception& e) {
  std::string text = e.what();
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

std::string Reason(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return Reason(e);
  } catch (...) {
    return "Unknown error.";
  }
}

// Where the files of `files` from `start` end a step.
size_t StepEnd(const std::vector<BatchFile>& files, size_t start) {
  size_t end = start;
  uint64_t bytes = 0;
  while (end < files.size() && end - start < kStepFiles && (end == start || bytes < kStepBytes)) {
    bytes += files[end].size;
    ++end;
  }
  return end;
}

// The batch's progress, told before each file and between its blocks.
class Telling {
 public:
  Telling(const std::vector<BatchFile>& files, const BatchProgressFn& progress)
      : files_(files), progress_(progress) {
    at_.count = files.size();
    for (const BatchFile& file : files) at_.totalBytes += file.size;
    before_.resize(files.size());
    uint64_t sum = 0;
    for (size_t i = 0; i < files.size(); ++i) {
      before_[i] = sum;
      sum += files[i].size;
    }
  }

  // Before file `i` is begun; false asks to cancel.
  bool Begin(size_t i) {
    at_.at = i;
    at_.name = files_[i].name;
    at_.doneBytes = before_[i];
    return !progress_ || progress_(at_);
  }
  ProgressFn Blocks(size_t i) {
    return [this, i](uint64_t done, uint64_t) {
      at_.doneBytes = before_[i] + done;
      return !progress_ || progress_(at_);
    };
  }

 private:
  const std::vector<BatchFile>& files_;
  const BatchProgressFn& progress_;
  BatchProgress at_;
  std::vector<uint64_t> before_;
};

// The folders of one step, each opened once and shared by its files, so that
// each is synced once.
class StepFolders {
 public:
  explicit StepFolders(Env* env) : env_(env) {}
  Folder& Of(const std::string& name) {
    const std::string dir = DirName(name);
    auto it = open_.find(dir);
    if (it == open_.end()) it = open_.emplace(dir, env_->OpenFolder(dir)).first;
    return *it->second;
  }

 private:
  Env* env_;
  std::map<std::string, std::unique_ptr<Folder>> open_;
};

// Whether the name still leads to the folder its file was handled in: the
// cosmetic ".hidden" lines go by the name, and are left out otherwise.
bool StillLeadsTo(Env* env, const std::string& name, Folder& folder) {
  try {
    FileInfo now;
    return env->Stat(DirName(name), &now, /*follow=*/true) && now.id == folder.id();
  } catch (const IoError&) {
    return false;
  }
}

// The names of `names` grouped by folder, for the hidden lists.
std::map<std::string, std::vector<std::string>> ByFolder(const std::vector<std::string>& names) {
  std::map<std::string, std::vector<std::string>> out;
  for (const std::string& name : names) out[DirName(name)].push_back(name);
  return out;
}

// The lines of a hidden list beside each folder, read once per step.
class HiddenLinesRead {
 public:
  explicit HiddenLinesRead(const StoreGuard& held) : held_(held) {}
  bool Has(const std::string& name, Folder& folder) {
    const std::string dir = DirName(name);
    auto it = read_.find(dir);
    if (it == read_.end()) {
      std::set<std::string> lines;
      try {
        if (StillLeadsTo(held_.ctx().env, name, folder)) {
          for (std::string& line : HiddenLinesBeside(held_, name)) lines.insert(std::move(line));
        }
      } catch (const StoreFailure&) {
      }
      it = read_.emplace(dir, std::move(lines)).first;
    }
    return it->second.contains(BaseName(name));
  }

 private:
  const StoreGuard& held_;
  std::map<std::string, std::set<std::string>> read_;
};

void AddHiddenLinesOf(const StoreGuard& held, StepFolders& folders,
                      const std::vector<std::string>& names) {
  for (const auto& [dir, inFolder] : ByFolder(names)) {
    try {
      if (StillLeadsTo(held.ctx().env, inFolder.front(), folders.Of(inFolder.front()))) {
        AddHiddenLines(held, inFolder);
      }
    } catch (const StoreFailure&) {
      // The cosmetic ".hidden" line never changes the outcome.
    }
  }
}

void DropHiddenLinesOf(const StoreGuard& held, StepFolders& folders,
                       const std::vector<std::string>& names) {
  for (const auto& [dir, inFolder] : ByFolder(names)) {
    try {
      if (StillLeadsTo(held.ctx().env, inFolder.front(), folders.Of(inFolder.front()))) {
        DropHiddenLines(held, inFolder);
      }
    } catch (const StoreFailure&) {
    }
  }
}

// One file of a step, from its checks to its outcome.
struct Item {
  size_t at = 0;  // in the batch
  std::string name;
  Folder* folder = nullptr;
  std::unique_ptr<ReadableFile> source;
  FileInfo before;
  LockNotes notes;
  std::optional<SealNote> seal;
  size_t slot = 0;
  bool appended = false;
  std::exception_ptr failure;
  bool notFound = false;
  bool done = false;
  bool swapped = false;
  // Taking out: what the record and the index said of it.
  std::optional<RecordEntry> recorded;
  std::vector<std::string> lines;
  std::vector<std::string> listings;  // its lines' records in flight
  bool unlocking = false;             // its bytes come back; otherwise only its lines go
  MarkedSeal sealed;
  bool whole = true;
  bool entryDropped = false;
};

// The outcome of the step's items, in the batch's order, up to `stoppedAt`
// (a Cancel leaves that one and the rest not begun).
void Report(std::vector<Item>& items, const std::vector<BatchFile>& files, size_t stoppedAt,
            BatchResult* result) {
  for (Item& item : items) {
    if (item.at >= stoppedAt) break;
    const std::string& given = files[item.at].name;
    if (item.done) {
      result->done.push_back(given);
    } else if (item.notFound) {
      result->failed.push_back({given, kDoesNotExist});
    } else if (item.failure) {
      result->failed.push_back({given, Reason(item.failure)});
    }
  }
}

// Every item still on its way fails with the one failure that stopped the
// step.
void FailAll(std::vector<Item*>& going, const std::exception_ptr& failure) {
  for (Item* item : going) {
    if (!item->failure) item->failure = failure;
  }
  going.clear();
}

// Makes each file's working copy in turn, telling before each; a failure
// stops only its file. A Cancel leaves the file at hand and the rest of the
// step as they were (*cancelled, and *stoppedAt where it came); those made
// already go on to their swaps. Returns those made.
template <typename MakeOne>
std::vector<Item*> MakeEach(std::vector<Item*>& going, Telling& telling, const MakeOne& make,
                            bool* cancelled, size_t* stoppedAt) {
  std::vector<Item*> made;
  for (size_t k = 0; k < going.size(); ++k) {
    Item& item = *going[k];
    if (!telling.Begin(item.at)) {
      *cancelled = true;
      *stoppedAt = item.at;
    } else {
      try {
        make(item);
        made.push_back(&item);
        continue;
      } catch (const Cancelled&) {
        *cancelled = true;
        *stoppedAt = item.at;
      } catch (...) {
        item.failure = std::current_exception();
        continue;
      }
    }
    for (size_t rest = k; rest < going.size(); ++rest) going[rest]->source.reset();
    break;
  }
  return made;
}

class AddStep {
 public:
  AddStep(const StoreGuard& held, const std::vector<BatchFile>& files, Telling& telling,
          std::set<std::pair<uint64_t, uint64_t>>& seen, const std::optional<SealingKey>& sealing,
          const std::exception_ptr& sealingFailure)
      : held_(held),
        env_(held.ctx().env),
        files_(files),
        telling_(telling),
        seen_(seen),
        sealing_(sealing),
        sealingFailure_(sealingFailure),
        folders_(env_),
        hidden_(held) {}

  // Returns false where the user cancelled; *stoppedAt is then the file at
  // hand.
  bool Run(size_t start, size_t end, BatchResult* result, size_t* stoppedAt) {
    items_.resize(end - start);
    for (size_t i = start; i < end; ++i) items_[i - start].at = i;
    const VaultRecord record = VaultRecord::Read(env_, held_.ctx().paths.record);
    for (Item& item : items_) Check(item, record);
    // The guards against writers come after every look at the hidden lists,
    // whose own open for writing would break the guard on a list locked in
    // the same step.
    std::vector<Item*> going;
    for (Item& item : items_) {
      if (item.failure || item.notFound) continue;
      try {
        Open(item);
        going.push_back(&item);
      } catch (...) {
        item.failure = std::current_exception();
        item.source.reset();
      }
    }
    const bool cancelled = Lock(going, stoppedAt);
    Report(items_, files_, *stoppedAt, result);
    return !cancelled;
  }

 private:
  void Check(Item& item, const VaultRecord& record) {
    try {
      const std::string& typed = files_[item.at].name;
      item.name = env_->AbsoluteName(typed);
      if (!FileExistsAt(env_, item.name)) {
        item.notFound = true;
        return;
      }
      // Asking for write access refuses a read-only file, and so a locked
      // one, before anything is changed.
      auto writable = env_->OpenForReadWrite(item.name);
      item.before = writable->Info();
      RefuseUnlockable(held_, item.name, *writable, item.before);
      if (const RecordEntry* recorded = record.Find(item.name);
          recorded != nullptr && recorded->Locked()) {
        throw Refusal("This file is in the Vault already");
      }
      writable->Close();
      writable.reset();
      // The same file given twice (by another way to its folder, say) is
      // locked once: the second sees it as a second add would.
      if (!seen_.insert({item.before.id.volume, item.before.id.file}).second) {
        throw IoError(ErrorKind::kAccessDenied, IoError::kAccessDenied, item.name);
      }
      item.folder = &folders_.Of(item.name);
      RefuseInStoreFolder(held_, *item.folder, item.before);
      item.notes.hiddenLineTheirs = hidden_.Has(item.name, *item.folder);
    } catch (...) {
      item.failure = std::current_exception();
    }
  }

  void Open(Item& item) {
    if (sealingFailure_) std::rethrow_exception(sealingFailure_);
    const FileInfo info = item.before;
    item.source = OpenToCopy(env_, item.name, info.id);
    env_->RefuseIfOpenForWriting(*item.source);
    item.before = env_->InfoNow(*item.source);
    if (sealing_) {
      item.seal = NewSealNote(sealing_->key, sealing_->recoveryWrap,
                              env_->RestoreRecordOf(*item.source, item.notes));
      item.notes.restore = item.seal->restore;
    }
  }

  bool Lock(std::vector<Item*>& going, size_t* stoppedAt) {
    bool cancelled = false;
    ReplaceGroup group(held_);
    std::vector<Item*> listed = going;
    std::vector<std::string> listings;
    try {
      // On the record first: a kill from here to the step's end leaves the
      // next start to drop the lines of files left plain.
      std::vector<std::string> names;
      for (Item* item : going) {
        names.push_back(item->name);
        listings.push_back(ListingInFlight(item->name, item->name));
        item->slot = group.Plan(*item->folder, item->name, false);
      }
      group.RecordPlanned(listings);
      // Listed before any is scrambled, so no kill leaves one locked
      // unlisted. A failed append may or may not have gone through; taking
      // it back is safe either way, as every file is still plain.
      for (Item* item : going) item->appended = true;
      const std::vector<bool> added = AppendManyToIndexUnlessListed(held_, names);
      for (size_t k = 0; k < going.size(); ++k) going[k]->appended = added[k];
    } catch (...) {
      for (Item* item : going) item->source.reset();
      FailAll(going, std::current_exception());
    }
    // Cancelled, those made already are locked.
    std::vector<Item*> made = MakeEach(
        going, telling_, [&](Item& item) { Make(group, item); }, &cancelled, stoppedAt);
    std::vector<Item*> swapped;
    try {
      if (!made.empty()) group.NoteSwaps();
    } catch (...) {
      for (Item* item : made) group.Drop(item->slot);
      FailAll(made, std::current_exception());
    }
    for (Item* item : made) {
      try {
        group.Swap(item->slot);
        item->swapped = true;
        swapped.push_back(item);
      } catch (...) {
        item->failure = std::current_exception();
      }
    }
    // Before the folders' syncs, which the record's clearing waits for: a
    // power cut may still take a swap back, and the start then finds the
    // file plain, and drops its line.
    const bool takenBack = TakeBack(listed);
    group.Finish(takenBack ? listings : std::vector<std::string>{});
    std::vector<std::string> locked;
    for (Item* item : swapped) {
      if (std::exception_ptr failure = group.Failure(item->slot)) {
        item->failure = failure;
      } else {
        locked.push_back(item->name);
      }
    }
    // After the locks: a kill before this leaves listed locked files without
    // entries, which the next start records from their marks.
    try {
      // In step with the index only where every file it lists from this step
      // is recorded: otherwise the next start records the rest.
      bool inStep = takenBack;
      for (Item* item : swapped) inStep = inStep && !item->failure;
      RecordAll(swapped, inStep);
      for (Item* item : swapped) {
        if (!item->failure) item->done = true;
      }
    } catch (...) {
      FailAll(swapped, std::current_exception());
    }
    AddHiddenLinesOf(held_, folders_, locked);
    return cancelled;
  }

  void Make(ReplaceGroup& group, Item& item) {
    const ProgressFn progress = telling_.Blocks(item.at);
    ReplaceSteps steps;
    steps.produce = [&](ReadableFile* in, WritableFile& out) {
      if (item.seal) {
        StreamSealed(in, out, sealing_->key, &*item.seal, item.before.size, progress);
      } else {
        StreamShifted(in, out, ScrambleConstant, item.before.size, progress);
      }
    };
    // The mark (with the seal's tag) and attributes go on the working file,
    // so the rename changes them together with the bytes.
    steps.finish = [&](ReadableFile* in, WritableFile& out) {
      RefuseIfChanged(env_, *in, item.before, item.name);
      if (item.seal) PutSealInNotes(*item.seal, &item.notes);
      SetLockedOrRefuse(env_, *in, out, item.notes);
    };
    group.Make(item.slot, std::move(item.source), steps);
  }

  // The names appended for files that did not end locked go again, unless
  // the scrambled bytes did reach the file, since no locked file may go
  // unlisted.
  // Returns whether that went through.
  bool TakeBack(const std::vector<Item*>& listed) {
    std::vector<std::string> back;
    try {
      for (const Item* item : listed) {
        if (item->appended && !item->swapped && !IsMarked(env_, item->name)) {
          back.push_back(item->name);
        }
      }
      RemoveManyFromIndex(held_, back);
      return true;
    } catch (const StoreFailure&) {
      // A plain file left listed is harmless, and the next start drops its
      // line, as the record still tells of it.
      return false;
    }
  }

  void RecordAll(const std::vector<Item*>& swapped, bool inStep) {
    VaultRecord record = VaultRecord::Read(env_, held_.ctx().paths.record);
    bool changed = false;
    for (Item* item : swapped) {
      if (item->failure) continue;
      auto file = env_->OpenForReading(item->name);
      const RecordEntry entry = EntryOf(env_, *file);
      file->Close();
      const RecordEntry* was = record.Find(item->name);
      if (was == nullptr || !(*was == entry)) {
        record.Put(item->name, entry);
        changed = true;
      }
    }
    if (changed || !inStep) record.Write(held_, inStep);
    if (const auto& findings = held_.ctx().findings) {
      for (Item* item : swapped) {
        findings->missing.erase(item->name);
        findings->changed.erase(item->name);
      }
    }
  }

  const StoreGuard& held_;
  Env* env_;
  const std::vector<BatchFile>& files_;
  Telling& telling_;
  std::set<std::pair<uint64_t, uint64_t>>& seen_;
  const std::optional<SealingKey>& sealing_;
  const std::exception_ptr& sealingFailure_;
  StepFolders folders_;
  HiddenLinesRead hidden_;
  std::vector<Item> items_;
};

// The index lines naming each file of a step, read once for the step: a
// line names the file of its own name made absolute (an older index lists
// names relative, or as typed).
class StepListing {
 public:
  StepListing(const StoreGuard& held, const std::vector<std::string>& names,
              const std::vector<std::string>& typed) {
    for (size_t i = 0; i < names.size(); ++i) {
      wanted_.emplace(names[i], i);
      wanted_.emplace(typed[i], i);
    }
    lines_.resize(names.size());
    try {
      IndexReader(held.ctx()).ForEach([&](const std::string& line) {
        Take(line, line);
        Take(LineName(held.ctx().env, line), line);
      });
    } catch (const IoError& e) {
      // A missing index lists nothing.
      if (!e.IsNotFound()) failure_ = std::current_exception();
    }
  }

  // The lines naming file `i`, each distinct one once; throws what the
  // index's read threw.
  const std::vector<std::string>& Lines(size_t i) const {
    if (failure_) std::rethrow_exception(failure_);
    return lines_[i];
  }

 private:
  void Take(const std::string& key, const std::string& line) {
    const auto [from, to] = wanted_.equal_range(key);
    for (auto it = from; it != to; ++it) {
      std::vector<std::string>& lines = lines_[it->second];
      if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
    }
  }

  std::unordered_multimap<std::string, size_t> wanted_;
  std::vector<std::vector<std::string>> lines_;
  std::exception_ptr failure_;
};

class RemoveStep {
 public:
  RemoveStep(const StoreGuard& held, const std::vector<BatchFile>& files, Telling& telling,
             std::set<std::pair<uint64_t, uint64_t>>& seen)
      : held_(held),
        env_(held.ctx().env),
        files_(files),
        telling_(telling),
        seen_(seen),
        folders_(env_) {}

  bool Run(size_t start, size_t end, BatchResult* result, size_t* stoppedAt) {
    items_.resize(end - start);
    std::vector<std::string> names(items_.size());
    std::vector<std::string> typed(items_.size());
    for (size_t i = start; i < end; ++i) {
      Item& item = items_[i - start];
      item.at = i;
      typed[i - start] = files_[i].name;
      try {
        item.name = env_->AbsoluteName(files_[i].name);
      } catch (...) {
        item.failure = std::current_exception();
      }
      names[i - start] = item.name;
    }
    const StepListing listing(held_, names, typed);
    const VaultRecord record = VaultRecord::Read(env_, held_.ctx().paths.record);
    for (size_t k = 0; k < items_.size(); ++k) {
      Item& item = items_[k];
      if (item.failure) continue;
      try {
        item.lines = listing.Lines(k);
        Check(item, record);
      } catch (...) {
        item.failure = std::current_exception();
        item.source.reset();
      }
    }
    const bool cancelled = Unlock(stoppedAt);
    Report(items_, files_, *stoppedAt, result);
    return !cancelled;
  }

 private:
  void Check(Item& item, const VaultRecord& record) {
    const std::string& name = item.name;
    if (const RecordEntry* entry = record.Find(name)) {
      item.recorded = *entry;
    } else {
      for (const std::string& line : item.lines) {
        if (const RecordEntry* other = record.Find(line)) {
          item.recorded = *other;
          break;
        }
      }
    }
    const bool recordedLocked = item.recorded && item.recorded->Locked();
    if (!FileExistsAt(env_, name)) {
      // Its lines go, so that the tell-tale's "missing" can be cleared, but
      // only once the file is plainly gone.
      item.notFound = true;
      if (!IsGone(env_, name, item.recorded)) item.lines.clear();
      return;
    }
    const auto refuseOwnFile = [] {
      throw Refusal("The Vault's own files are never in the Vault");
    };
    FileInfo target;
    const bool there = env_->Stat(name, &target, /*follow=*/true);
    FileInfo link;
    const bool isLink =
        env_->Stat(name, &link, /*follow=*/false) && link.kind == FileKind::kSymlink;
    if (there && (isLink || target.links > 1) && IsStoreFile(held_, target)) refuseOwnFile();
    if (!isLink) {
      item.folder = &folders_.Of(name);
      if (IsStoreFolder(held_, *item.folder)) {
        if (there && IsStoreFile(held_, target)) refuseOwnFile();
        throw Refusal("The files in the Vault's own folder are never in the Vault");
      }
      try {
        item.source = env_->OpenForReading(name);
      } catch (const IoError& e) {
        if (e.IsAccessDenied() && item.lines.empty()) RefuseNotInVault();
        throw;
      }
      if (!IsMarked(env_, *item.source) && !recordedLocked &&
          !LockedByOlderProgram(env_, *item.source, !item.lines.empty())) {
        item.source->Close();
        item.source.reset();
      }
    }
    if (!item.source) {
      // Unlocking a plain file would scramble it; a listed one without the
      // mark is plain already, and only its lines go.
      if (item.lines.empty()) RefuseNotInVault();
      return;
    }
    // The same file given twice is unlocked once: the second finds it as a
    // second removal would.
    if (!seen_.insert({item.source->Info().id.volume, item.source->Info().id.file}).second) {
      RefuseNotInVault();
    }
    env_->RefuseIfOpenForWriting(*item.source);
    item.before = env_->InfoNow(*item.source);
    const bool marked = IsMarked(env_, *item.source);
    item.notes = marked ? env_->NotesOf(*item.source) : LockNotes{};
    item.sealed = SealInNotes(item.notes);
    if (recordedLocked) {
      CheckAgainstRecord(held_, name, *item.recorded, marked, item.notes, item.before,
                         &item.sealed);
    }
    if (item.before.foreignOwner) RefuseForeignOwner();
    if (item.sealed.unreadable) {
      throw Refusal("This file's seal cannot be read: it stays sealed, as it is");
    }
    const StoreContext& ctx = held_.ctx();
    if (item.sealed.note && (ctx.seal == nullptr || !ctx.seal->HasKey())) {
      throw Refusal(
          "This file is sealed, and the Vault's key is not open: enter the Recovery Key on the "
          "access screen");
    }
    item.unlocking = true;
  }

  bool Unlock(size_t* stoppedAt) {
    bool cancelled = false;
    ReplaceGroup group(held_);
    std::vector<Item*> going;
    for (Item& item : items_) {
      if (!item.failure && item.unlocking) going.push_back(&item);
    }
    // Every line to go is on the record before any file is unlocked: a kill
    // before the lines go leaves the next start to drop those of files
    // plain by then.
    std::vector<Item*> listed;
    for (Item& item : items_) {
      if (!item.failure && !item.notFound && !item.lines.empty()) listed.push_back(&item);
    }
    std::vector<std::string> listings;
    for (Item* item : listed) {
      for (const std::string& line : item->lines) {
        item->listings.push_back(ListingInFlight(line, item->name));
        listings.push_back(item->listings.back());
      }
    }
    try {
      for (Item* item : going) {
        item->slot = group.Plan(*item->folder, item->name, item->sealed.note.has_value());
      }
      group.RecordPlanned(listings);
    } catch (...) {
      for (Item* item : going) item->source.reset();
      FailAll(going, std::current_exception());
      FailAll(listed, std::current_exception());
    }
    std::vector<Item*> made = MakeEach(
        going, telling_, [&](Item& item) { Make(group, item); }, &cancelled, stoppedAt);
    // Dropped before the swaps: a kill between leaves files the next start
    // records again as they stand, never an entry for bytes gone.
    try {
      DropEntries(made);
    } catch (...) {
      for (Item* item : made) group.Drop(item->slot);
      FailAll(made, std::current_exception());
    }
    try {
      if (!made.empty()) group.NoteSwaps();
    } catch (...) {
      for (Item* item : made) group.Drop(item->slot);
      PutBack(made);
      FailAll(made, std::current_exception());
    }
    std::vector<Item*> swapped;
    for (Item* item : made) {
      try {
        group.Swap(item->slot);
        item->swapped = true;
        swapped.push_back(item);
      } catch (...) {
        item->failure = std::current_exception();
      }
    }
    group.Finish();
    for (Item* item : swapped) {
      if (std::exception_ptr failure = group.Failure(item->slot)) item->failure = failure;
    }
    std::vector<Item*> failedAfter;
    for (Item* item : made) {
      if (item->failure) failedAfter.push_back(item);
    }
    PutBack(failedAfter);
    // Before a cancel point alone: the rest of the step is not begun.
    std::vector<Item*> ending;
    for (Item& item : items_) {
      if (item.at >= *stoppedAt || item.failure) continue;
      // A file away (not plainly gone) keeps its lines and its entry.
      if (item.unlocking ? IsSwapped(item, swapped) : !item.lines.empty()) {
        ending.push_back(&item);
      }
    }
    // Where the lines did not go, the next start drops those of the files
    // plain by then.
    DropLines(ending);
    // Off the record: the lines of the files done, and of those still
    // locked. A file that failed after its swap (or whose lines did not go)
    // is plain and may still be listed: the next start drops its lines.
    std::vector<std::string> finished;
    for (Item* item : listed) {
      if (item->done || (item->failure && !item->swapped)) {
        finished.insert(finished.end(), item->listings.begin(), item->listings.end());
      }
    }
    try {
      ClearManyInFlight(held_, finished);
    } catch (const StoreFailure&) {
      // The next start finds those files as they are, and drops no line of a
      // locked one.
    }
    return cancelled;
  }

  static bool IsSwapped(const Item& item, const std::vector<Item*>& swapped) {
    return std::find(swapped.begin(), swapped.end(), &item) != swapped.end();
  }

  void Make(ReplaceGroup& group, Item& item) {
    const ProgressFn progress = telling_.Blocks(item.at);
    const StoreContext& ctx = held_.ctx();
    ReplaceSteps steps;
    // A sealed file's plain bytes must not outlive a kill under any name.
    steps.unnamed = item.sealed.note.has_value();
    steps.produce = [&](ReadableFile* in, WritableFile& out) {
      if (item.sealed.note) {
        item.whole =
            StreamOpened(in, out, ctx.seal->Key(), *item.sealed.note, item.before.size, progress);
      } else {
        StreamShifted(in, out, static_cast<unsigned char>(-ScrambleConstant), item.before.size,
                      progress, ZeroRuns::kHoles);
      }
    };
    // The tag is checked before the rename: a sealed file that does not
    // open whole stays sealed and untouched.
    steps.finish = [&](ReadableFile* in, WritableFile& out) {
      if (!item.whole) {
        throw Refusal(
            "This sealed file has been changed, or was sealed with another key: it stays sealed, "
            "as it is");
      }
      RefuseIfChanged(env_, *in, item.before, item.name);
      env_->SetUnlocked(*in, out);
    };
    group.Make(item.slot, std::move(item.source), steps);
  }

  void DropEntries(const std::vector<Item*>& made) {
    VaultRecord record;
    bool read = false;
    bool dropped = false;
    for (Item* item : made) {
      if (!item->recorded || !item->recorded->Locked()) continue;
      if (!read) record = VaultRecord::Read(env_, held_.ctx().paths.record);
      read = true;
      dropped = record.Drop(item->name) || dropped;
      for (const std::string& line : item->lines) dropped = record.Drop(line) || dropped;
    }
    // Unstamped: the changes it comes before, and the index's, are still to
    // be made.
    if (dropped) record.Write(held_, /*inStep=*/false);
    for (Item* item : made) {
      if (item->recorded && item->recorded->Locked()) item->entryDropped = true;
    }
  }

  void PutBack(const std::vector<Item*>& items) {
    for (Item* item : items) {
      if (item->entryDropped) PutBackRecorded(held_, item->name, *item->recorded, item->before.id);
      item->entryDropped = false;
    }
  }

  // The lines of the files now plain (and of those plainly gone) go, then
  // their entries, then their ".hidden" lines.
  // Returns whether the lines went.
  bool DropLines(const std::vector<Item*>& ending) {
    std::vector<std::string> lines;
    for (Item* item : ending) lines.insert(lines.end(), item->lines.begin(), item->lines.end());
    std::vector<Item*> going(ending);
    try {
      RemoveManyFromIndex(held_, lines);
      DropRecords(going);
    } catch (...) {
      for (Item* item : going) {
        if (!item->notFound) item->failure = std::current_exception();
      }
      return false;
    }
    std::vector<std::string> hidden;
    for (Item* item : going) {
      if (item->notFound) continue;
      item->done = true;
      if (!item->notes.hiddenLineTheirs) hidden.push_back(item->name);
    }
    DropHiddenLinesOf(held_, folders_, hidden);
    return true;
  }

  void DropRecords(const std::vector<Item*>& items) {
    VaultRecord record = VaultRecord::Read(env_, held_.ctx().paths.record);
    bool dropped = false;
    for (Item* item : items) {
      if (!item->recorded) continue;
      dropped = record.Drop(item->name) || dropped;
      for (const std::string& line : item->lines) dropped = record.Drop(line) || dropped;
    }
    if (dropped) record.Write(held_, /*inStep=*/false);
  }

  const StoreGuard& held_;
  Env* env_;
  const std::vector<BatchFile>& files_;
  Telling& telling_;
  std::set<std::pair<uint64_t, uint64_t>>& seen_;
  StepFolders folders_;
  std::vector<Item> items_;
};

}  // namespace

BatchResult AddManyToVault(const StoreContext& ctx, const std::vector<BatchFile>& files,
                           const BatchProgressFn& progress) {
  StoreGuard held(ctx);
  BatchResult result;
  Telling telling(files, progress);
  std::set<std::pair<uint64_t, uint64_t>> seen;
  // Sealed rather than shifted while sealing is on; refused for every file
  // when it is on without the key.
  std::optional<SealingKey> sealing;
  std::exception_ptr sealingFailure;
  try {
    sealing = KeyForSealing(held);
  } catch (const StoreFailure&) {
    sealingFailure = std::current_exception();
  }
  for (size_t start = 0; start < files.size();) {
    const size_t end = StepEnd(files, start);
    AddStep step(held, files, telling, seen, sealing, sealingFailure);
    size_t stoppedAt = end;
    if (!step.Run(start, end, &result, &stoppedAt)) {
      result.cancelled = true;
      result.notBegun = files.size() - stoppedAt;
      break;
    }
    start = end;
  }
  return result;
}

BatchResult RemoveManyFromVault(const StoreContext& ctx, const std::vector<BatchFile>& files,
                                const BatchProgressFn& progress) {
  StoreGuard held(ctx);
  BatchResult result;
  Telling telling(files, progress);
  std::set<std::pair<uint64_t, uint64_t>> seen;
  for (size_t start = 0; start < files.size();) {
    const size_t end = StepEnd(files, start);
    RemoveStep step(held, files, telling, seen);
    size_t stoppedAt = end;
    if (!step.Run(start, end, &result, &stoppedAt)) {
      result.cancelled = true;
      result.notBegun = files.size() - stoppedAt;
      break;
    }
    start = end;
  }
  return result;
}

}  // namespace tresoria
