#include "store/vault/locking.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "store/base/io_error.h"
#include "store/base/paths.h"
#include "store/files/attributes.h"
#include "store/files/files.h"
#include "store/files/line_reader.h"
#include "store/files/scramble.h"
#include "store/hold/beside_replace.h"
#include "store/index/vault_index.h"
#include "store/vault/hidden_list.h"
#include "store/vault/lock_checks.h"
#include "store/vault/marked_seal.h"
#include "store/vault/recorded_lock.h"
#include "store/vault/refusals.h"
#include "store/vault/seal_session.h"
#include "store/vault/sealed_copy.h"
#include "store/vault/sealing_file.h"

namespace tresoria {

// One of the store's own files, by identity. A file of one name reaches the
// store's files only through the store folder, so this is asked only where
// the file has more names, is reached through a link, or is in that folder.
bool IsStoreFile(const StoreGuard& held, const FileInfo& file) {
  const StorePaths& paths = held.ctx().paths;
  for (const std::string* path :
       {&paths.accessCode, &paths.illegalLog, &paths.vaultIndex, &paths.inFlight, &paths.record}) {
    FileInfo info;
    if (held.ctx().env->Stat(*path, &info, /*follow=*/true) && info.id == file.id) return true;
  }
  return false;
}

[[noreturn]] void RefuseOwnFile() { throw Refusal(kOwnFilesRefused); }

[[noreturn]] void RefuseForeignOwner() {
  // Our copy would be ours: the file would change hands, and its group's
  // members would lose their access.
  throw Refusal(kForeignOwnerRefused);
}

// Files whose locking would lose data or break the store, refused before
// anything is changed. `opened` describes the file as it was opened.
void RefuseUnlockable(const StoreGuard& held, const std::string& name, ReadableFile& file,
                      const FileInfo& opened) {
  const StoreContext& ctx = held.ctx();
  if (!opened.readable) {
    // No one may read it, whoever we run as: root could read it and lock it,
    // but no access given back afterwards would be the one it had.
    throw IoError(ErrorKind::kAccessDenied, IoError::kAccessDenied, name);
  }
  if (IsMarkedOrRefuse(ctx.env, file)) {
    // Locked already, its write bits given back outside the program: a
    // second scramble would make the bytes unrecoverable by one unlock.
    throw Refusal(kAlreadyInVault);
  }
  if (opened.foreignOwner) RefuseForeignOwner();
  FileInfo link;
  const bool isLink =
      ctx.env->Stat(name, &link, /*follow=*/false) && link.kind == FileKind::kSymlink;
  // One in the store folder itself is told apart once that folder is open.
  if ((isLink || opened.links > 1) && IsStoreFile(held, opened)) RefuseOwnFile();
  if (isLink) {
    // Locking would put a scrambled copy in the link's place and leave the
    // file it points to plain.
    throw Refusal(kSymlinkRefused);
  }
  if (opened.links > 1) {
    // Its other names would keep pointing at the plain bytes.
    throw Refusal(kHardLinkRefused);
  }
  if (name.find(kCR) != std::string::npos || name.find(kCtrlZ) != std::string::npos) {
    throw Refusal(kCrOrCtrlZRefused);
  }
}

[[noreturn]] void RefuseBusy(const std::string& name) {
  throw IoError::Other(ErrorKind::kBusy, kSharingViolationNumber, name);
}

bool IsStoreFolder(const StoreGuard& held, Folder& folder) {
  return held.folderId() == folder.id();
}

// Its working file would stand among the store's own files, where every start
// sweeps working files away.
void RefuseInStoreFolder(const StoreGuard& held, Folder& folder, const FileInfo& opened) {
  if (IsStoreFolder(held, folder)) {
    if (IsStoreFile(held, opened)) RefuseOwnFile();
    throw Refusal(kStoreFolderRefused);
  }
}

// The descriptor the copy reads from: read-only, since our own write access
// would hide another program's (Env::RefuseIfOpenForWriting), and the very
// file that the checks looked at.
std::unique_ptr<ReadableFile> OpenToCopy(Env* env, const std::string& name, const FileId& id) {
  auto file = env->OpenForReading(name);
  if (file->Info().id != id) RefuseBusy(name);
  return file;
}

// A file written to while it was copied would come back as neither version.
void RefuseIfChanged(Env* env, ReadableFile& file, const FileInfo& before,
                     const std::string& name) {
  const FileInfo now = env->InfoNow(file);
  if (now.size != before.size || now.modifiedNs != before.modifiedNs ||
      now.changedNs != before.changedNs) {
    RefuseBusy(name);
  }
}

// The file a line names, as the name given to an operation is made: an older
// index may hold it relative, or with its "." and ".." as typed. Most lines
// are absolute names already, and need no call.
std::string LineName(Env* env, const std::string& line) {
  if (IsResolvedName(line)) return line;
  try {
    return env->AbsoluteName(line);
  } catch (const IoError&) {
    return line;
  }
}

namespace {

// The lines naming the file (each distinct one once): its absolute name, the
// name as typed, and any other spelling of the same name. None where the
// index is missing: it lists nothing.
std::vector<std::string> ListedLines(const StoreContext& ctx, const std::string& name,
                                     const std::string& typed) {
  std::vector<std::string> lines;
  std::optional<IndexReader> index;
  try {
    index.emplace(ctx);
  } catch (const IoError& e) {
    if (e.IsNotFound()) return lines;
    throw;
  }
  index->ForEach([&](const std::string& line) {
    if (std::find(lines.begin(), lines.end(), line) != lines.end()) return;
    if (line == name || line == typed || LineName(ctx.env, line) == name) lines.push_back(line);
  });
  return lines;
}

// The lines naming one file, read from the index once per removal, when
// first asked for.
class Listing {
 public:
  Listing(const StoreGuard& held, const std::string& name, const std::string& typed)
      : held_(held), name_(name), typed_(typed) {}

  bool IsListed() { return !Lines().empty(); }

  const std::vector<std::string>& Lines() {
    if (!read_) lines_ = ListedLines(held_.ctx(), name_, typed_);
    read_ = true;
    return lines_;
  }

  // Drops every line naming the file; returns whether any line went.
  bool DropLines() {
    for (const std::string& line : Lines()) RemoveFromIndex(held_, line);
    return !Lines().empty();
  }

 private:
  const StoreGuard& held_;
  const std::string& name_;
  const std::string& typed_;
  bool read_ = false;
  std::vector<std::string> lines_;
};

}  // namespace

// Whether the file of an absolute `name` is plainly gone: its own folder is
// there, on the file system the record names for it (`recorded`, where
// known), and holds nothing by that name. A folder renamed away, a stick
// unplugged (its empty mount point left behind) or a share offline leaves
// the file away, not gone, and a locked file that comes back must still be
// listed.
bool IsGone(Env* env, const std::string& name, const std::optional<RecordEntry>& recorded) {
  // No file can bear these names: such a line can only ever be missing.
  if (name.empty() || name.find('\0') != std::string::npos) return true;
  try {
    FileInfo folder;
    if (!env->Stat(DirName(name), &folder, /*follow=*/true) ||
        folder.kind != FileKind::kDirectory) {
      return false;
    }
    if (recorded && recorded->Locked() && folder.id.volume != recorded->id.volume) return false;
    FileInfo file;
    return !env->Stat(name, &file, /*follow=*/false);
  } catch (const IoError&) {
    return false;
  }
}

namespace {

// After a failed or cancelled lock: the name appended for it (or perhaps
// appended, when the append itself failed late) is dropped again, unless the scrambled bytes did
// reach the file (the rename went through and a later step failed), since no locked file may go
// unlisted.
void TakeBackAppend(const StoreGuard& held, const std::string& name) {
  try {
    if (!IsMarked(held.ctx().env, name)) RemoveFromIndex(held, name);
  } catch (const StoreFailure&) {
    // A plain file left listed is harmless: its next removal drops the name.
  }
}

}  // namespace

// After a failed unlock whose entry was dropped already: the entry comes
// back while the file is still the locked one (the swap did not happen).
// Should that fail too, the next start records the file from its mark.
void PutBackRecorded(const StoreGuard& held, const std::string& name, const RecordEntry& entry,
                     const FileId& locked) {
  try {
    FileInfo now;
    if (held.ctx().env->Stat(name, &now, /*follow=*/false) && now.id == locked) {
      PutInRecord(held, name, entry);
    }
  } catch (const StoreFailure&) {
  }
}

[[noreturn]] void RefuseNotInVault() { throw Refusal("File is not in the Vault!"); }

namespace {

// The cosmetic ".hidden" line never changes the outcome. It goes by the
// name, so it is left out where the name no longer leads to the folder the
// file was locked in (a folder on the way swapped for a link).
template <typename Step>
void TryHiddenLine(const StoreGuard& held, const std::string& name, Folder* folder, Step step) {
  const StoreContext& ctx = held.ctx();
  try {
    FileInfo now;
    if (folder != nullptr &&
        (!ctx.env->Stat(DirName(name), &now, /*follow=*/true) || now.id != folder->id())) {
      return;
    }
    step(held, name);
  } catch (const StoreFailure&) {
  }
}

}  // namespace

AddResult AddToVault(const StoreContext& ctx, const std::string& typed,
                     const ProgressFn& progress) {
  Env* env = ctx.env;
  StoreGuard held(ctx);
  const std::string name = env->AbsoluteName(typed);
  if (!FileExistsAt(env, name)) return AddResult::NotFound;
  // Asking for write access refuses a read-only file, and so a locked one,
  // before anything is changed.
  auto writable = env->OpenForReadWrite(name);
  const FileInfo info = writable->Info();
  RefuseUnlockable(held, name, *writable, info);
  if (const std::optional<RecordEntry> recorded = RecordFor(held, name, {});
      recorded && recorded->Locked()) {
    // Its mark lost in a copy: sealing or shifting it again would leave
    // bytes no one unlock gives back.
    throw Refusal(kAlreadyInVault);
  }
  // Closed before the copy's open: on Windows our own write access would
  // refuse it as a sharing violation. The copy's open checks it is the same
  // file.
  writable->Close();
  writable.reset();
  auto folder = env->OpenFolder(DirName(name));
  RefuseInStoreFolder(held, *folder, info);
  // A ".hidden" line the user wrote before is theirs: the mark remembers it,
  // so that unlocking leaves it where it stood. Read before the guard against
  // writers is taken, which the list's own open would break when the file
  // locked is the list.
  LockNotes notes;
  TryHiddenLine(held, name, folder.get(), [&](const StoreGuard& h, const std::string& n) {
    notes.hiddenLineTheirs = HasHiddenLine(h, n);
  });
  // Sealed rather than shifted while sealing is on; refused before the
  // copy is opened or the name listed when it is on without the key.
  const std::optional<SealingKey> sealing = KeyForSealing(held);
  auto source = OpenToCopy(env, name, info.id);
  env->RefuseIfOpenForWriting(*source);
  const FileInfo before = env->InfoNow(*source);
  // The tag covers what taking out will give back, so that is read first.
  std::optional<SealNote> seal;
  if (sealing) {
    seal = NewSealNote(sealing->key, sealing->recoveryWrap, env->RestoreRecordOf(*source, notes));
    notes.restore = seal->restore;
  }

  // Listed before it is scrambled, so no crash leaves it locked unlisted. A
  // failed append may or may not have gone through; taking it back is safe
  // either way, as the file is still plain.
  bool appended = true;
  try {
    appended = AppendToIndexUnlessListed(held, name);
    ReplaceSteps steps;
    steps.produce = [&](ReadableFile* in, WritableFile& out) {
      if (sealing) {
        StreamSealed(in, out, sealing->key, &*seal, before.size, progress);
      } else {
        StreamShifted(in, out, ScrambleConstant, before.size, progress);
      }
    };
    // The mark (with the seal's tag) and attributes go on the working file,
    // so the rename changes them together with the bytes.
    steps.finish = [&](ReadableFile* in, WritableFile& out) {
      RefuseIfChanged(env, *in, before, name);
      if (seal) PutSealInNotes(*seal, &notes);
      SetLockedOrRefuse(env, *in, out, notes);
    };
    ReplaceBeside(held, *folder, name, std::move(source), steps);
  } catch (...) {
    // Closed first: on Windows our own open, shared with no writer, would
    // refuse the take-back's look at the mark.
    source.reset();
    if (appended) TakeBackAppend(held, name);
    throw;
  }
  // After the lock: a kill before this leaves a listed locked file without
  // an entry, which the next start records from its mark.
  RecordLocked(held, name);
  TryHiddenLine(held, name, folder.get(), AddHiddenLine);
  return AddResult::Added;
}

// The older program marked nothing: it put the scrambled bytes in place,
// then made the file hidden and read-only, then listed its name. So a listed
// file that bears no mark but both attributes holds scrambled bytes. One
// with only one of them is taken as plain, as any listed file without the
// mark is: its bytes are never shifted on a guess.
bool LockedByOlderProgram(Env* env, ReadableFile& file, bool listed) {
  return file.Info().readOnly && env->IsHidden(file) && listed;
}

static bool LockedByOlderProgram(Env* env, ReadableFile& file, Listing& listing) {
  return file.Info().readOnly && env->IsHidden(file) && listing.IsListed();
}

RemoveResult RemoveFromVault(const StoreContext& ctx, const std::string& typed,
                             const ProgressFn& progress, bool* linesDropped) {
  if (linesDropped != nullptr) *linesDropped = false;
  Env* env = ctx.env;
  StoreGuard held(ctx);
  const std::string name = env->AbsoluteName(typed);
  Listing listing(held, name, typed);
  const std::optional<RecordEntry> recorded = RecordFor(held, name, listing.Lines());
  const bool recordedLocked = recorded && recorded->Locked();
  if (!FileExistsAt(env, name)) {
    // Its line goes, so that the tell-tale's "missing" can be cleared, but
    // only once the file is plainly gone.
    const bool dropped = IsGone(env, name, recorded) && listing.DropLines();
    if (dropped) DropRecorded(held, name, listing.Lines());
    if (linesDropped != nullptr) *linesDropped = dropped;
    return RemoveResult::NotFound;
  }
  // Read as it is, still read-only and marked: nothing changes before the
  // rename puts the restored bytes, born unmarked, in its place. A link is
  // not marked itself: unlocking through it would put a copy in its place.
  // A mark on a store file was set from outside: shifting it would break the
  // store (the code file's verifier, say), and nothing of ours is in it.
  const auto refuseOwnFile = [] { throw Refusal("The Vault's own files are never in the Vault"); };
  FileInfo target;
  const bool there = env->Stat(name, &target, /*follow=*/true);
  FileInfo link;
  const bool isLink = env->Stat(name, &link, /*follow=*/false) && link.kind == FileKind::kSymlink;
  // One in the store folder itself is told apart once that folder is open.
  if (there && (isLink || target.links > 1) && IsStoreFile(held, target)) refuseOwnFile();
  std::unique_ptr<Folder> folder;
  std::unique_ptr<ReadableFile> source;
  if (!isLink) {
    folder = env->OpenFolder(DirName(name));
    if (IsStoreFolder(held, *folder)) {
      if (there && IsStoreFile(held, target)) refuseOwnFile();
      throw Refusal("The files in the Vault's own folder are never in the Vault");
    }
    try {
      source = env->OpenForReading(name);
    } catch (const IoError& e) {
      // The mark cannot be read without reading the file; a name that is not
      // listed either is still plainly not in the vault.
      if (e.IsAccessDenied() && !listing.IsListed()) RefuseNotInVault();
      throw;
    }
    // A file the record says is locked is looked at whatever its mark says:
    // a copy may have lost the mark, an editor may have written into it; so
    // the older program's attributes decide nothing for it.
    if (!IsMarked(env, *source) && !recordedLocked &&
        !LockedByOlderProgram(env, *source, listing)) {
      source->Close();
      source.reset();
    }
  }
  bool hiddenLineTheirs = false;
  if (source) {
    env->RefuseIfOpenForWriting(*source);
    const FileInfo before = env->InfoNow(*source);
    // Whether it is sealed decides how its bytes come back, so a mark that
    // cannot be read refuses here rather than shifting on a guess.
    const bool marked = IsMarked(env, *source);
    const LockNotes notes = marked ? env->NotesOf(*source) : LockNotes{};
    MarkedSeal seal = SealInNotes(notes);
    if (recordedLocked) CheckAgainstRecord(held, name, *recorded, marked, notes, before, &seal);
    hiddenLineTheirs = notes.hiddenLineTheirs;
    if (before.foreignOwner) RefuseForeignOwner();
    if (seal.unreadable) {
      throw Refusal("This file's seal cannot be read: it stays sealed, as it is");
    }
    // A sealed file opens with the key the session holds for the whole of
    // this operation.
    if (seal.note && (ctx.seal == nullptr || !ctx.seal->HasKey())) {
      throw Refusal(
          "This file is sealed, and the Vault's key is not open: enter the Recovery Key on the "
          "access screen");
    }
    bool whole = true;
    ReplaceSteps steps;
    // A sealed file's plain bytes must not outlive a kill under any name.
    steps.unnamed = seal.note.has_value();
    steps.produce = [&](ReadableFile* in, WritableFile& out) {
      if (seal.note) {
        whole = StreamOpened(in, out, ctx.seal->Key(), *seal.note, before.size, progress);
      } else {
        StreamShifted(in, out, static_cast<unsigned char>(-ScrambleConstant), before.size, progress,
                      ZeroRuns::kHoles);
      }
    };
    // The tag is checked before the rename: a sealed file that does not
    // open whole stays sealed and untouched.
    bool entryDropped = false;
    steps.finish = [&](ReadableFile* in, WritableFile& out) {
      if (!whole) {
        throw Refusal(
            "This sealed file has been changed, or was sealed with another key: it stays sealed, "
            "as it is");
      }
      RefuseIfChanged(env, *in, before, name);
      env->SetUnlocked(*in, out);
      // Dropped before the swap: a kill between leaves a file the next
      // start records again as it stands, never an entry for bytes gone.
      if (recordedLocked) {
        DropRecorded(held, name, listing.Lines());
        entryDropped = true;
      }
    };
    try {
      ReplaceBeside(held, *folder, name, std::move(source), steps);
    } catch (...) {
      if (entryDropped) PutBackRecorded(held, name, *recorded, before.id);
      throw;
    }
  } else if (!listing.IsListed()) {
    // Unlocking a plain file would scramble it.
    RefuseNotInVault();
  }
  // A listed file without the mark is plain already (a crash came between
  // its unlocking and this step): only its lines go.
  const bool dropped = listing.DropLines();
  if (recorded) DropRecorded(held, name, listing.Lines());
  if (linesDropped != nullptr) *linesDropped = dropped;
  if (!hiddenLineTheirs) TryHiddenLine(held, name, folder.get(), DropHiddenLine);
  return RemoveResult::Removed;
}

SealResult SealLockedFile(const StoreContext& ctx, const std::string& typed,
                          const ProgressFn& progress) {
  Env* env = ctx.env;
  StoreGuard held(ctx);
  const std::string name = env->AbsoluteName(typed);
  if (!FileExistsAt(env, name)) return SealResult::NotLocked;
  FileInfo link;
  if (env->Stat(name, &link, /*follow=*/false) && link.kind == FileKind::kSymlink) {
    return SealResult::NotLocked;
  }
  auto folder = env->OpenFolder(DirName(name));
  if (IsStoreFolder(held, *folder)) return SealResult::NotLocked;
  auto source = env->OpenForReading(name);
  if (!IsMarked(env, *source)) return SealResult::NotLocked;
  LockNotes notes = env->NotesOf(*source);
  // Readable or not, a seal is there: nothing to seal again.
  if (notes.sealToken || notes.sealUnreadable) return SealResult::AlreadySealed;
  const std::optional<SealingKey> sealing = KeyForSealing(held);
  if (!sealing) throw Refusal("Sealing is off: turn it on to seal the files in the Vault");
  env->RefuseIfOpenForWriting(*source);
  const FileInfo before = env->InfoNow(*source);
  if (before.foreignOwner) RefuseForeignOwner();
  if (before.links > 1) {
    throw Refusal(kHardLinkRefused);
  }
  const std::optional<RecordEntry> recorded = RecordFor(held, name, {});
  if (recorded && recorded->Locked()) {
    CheckAgainstRecord(held, name, *recorded, /*marked=*/true, notes, before, nullptr);
  }
  // The record the mark keeps already is what the tag covers.
  SealNote seal = NewSealNote(sealing->key, sealing->recoveryWrap, notes.restore);
  ReplaceSteps steps;
  steps.produce = [&](ReadableFile* in, WritableFile& out) {
    StreamSealed(in, out, sealing->key, &seal, before.size, progress, SealFrom::kShifted);
  };
  steps.finish = [&](ReadableFile* in, WritableFile& out) {
    RefuseIfChanged(env, *in, before, name);
    PutSealInNotes(seal, &notes);
    env->KeepLocked(*in, out, notes);
    // The shifted file's entry goes before the swap, the sealed one's comes
    // after it: a kill between leaves the file for the next start to record.
    if (recorded) DropRecorded(held, name, {});
  };
  try {
    ReplaceBeside(held, *folder, name, std::move(source), steps);
  } catch (...) {
    if (recorded) PutBackRecorded(held, name, *recorded, before.id);
    throw;
  }
  RecordLocked(held, name);
  return SealResult::Sealed;
}

}  // namespace tresoria
