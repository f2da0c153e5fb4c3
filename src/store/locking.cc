#include "store/locking.h"

#include "store/attributes.h"
#include "store/files.h"
#include "store/hidden_list.h"
#include "store/io_error.h"
#include "store/scramble.h"
#include "store/vault_index.h"

namespace tresoria {
namespace {

bool IsStoreFile(const StoreContext& ctx, const FileInfo& file) {
  for (const std::string* path :
       {&ctx.paths.dir, &ctx.paths.accessCode, &ctx.paths.illegalLog, &ctx.paths.vaultIndex}) {
    FileInfo info;
    if (ctx.env->Stat(*path, &info, /*follow=*/true) && info.id == file.id) return true;
  }
  return false;
}

// Files whose locking would lose data or break the store, refused before
// anything is changed. `opened` describes the file as it was opened.
void RefuseUnlockable(const StoreContext& ctx, const std::string& name, ReadableFile& file,
                      const FileInfo& opened) {
  if (!opened.readable) {
    // No one may read it, whoever we run as: root could read it and lock it,
    // but no access given back afterwards would be the one it had.
    throw IoError(ErrorKind::kAccessDenied, IoError::kAccessDenied, name);
  }
  if (IsMarkedOrRefuse(ctx.env, file)) {
    // Locked already, its write bits given back outside the program: a
    // second scramble would make the bytes unrecoverable by one unlock.
    throw Refusal("This file is in the Vault already");
  }
  if (IsStoreFile(ctx, opened)) {
    throw Refusal("The Vault's own files cannot be put into the Vault");
  }
  FileInfo link;
  if (ctx.env->Stat(name, &link, /*follow=*/false) && link.kind == FileKind::kSymlink) {
    // Locking would put a scrambled copy in the link's place and leave the
    // file it points to plain.
    throw Refusal("A symbolic link cannot be put into the Vault: add the file it points to");
  }
  if (opened.links > 1) {
    // Its other names would keep pointing at the plain bytes.
    throw Refusal("A file with more than one name (hard link) cannot be put into the Vault");
  }
  if (name.find(kCR) != std::string::npos || name.find(kCtrlZ) != std::string::npos) {
    throw Refusal("A file name holding CR or Ctrl-Z cannot stand in the Vault's index");
  }
}

bool IsListed(const StoreContext& ctx, const std::string& name) {
  bool listed = false;
  LoadIndex(ctx, [&](const std::string& line) { listed = listed || line == name; });
  return listed;
}

// After a failed or cancelled lock: the name appended for it (or perhaps
// appended, when the append itself failed late) is dropped again, unless the scrambled bytes did
// reach the file (the rename went through and a later step failed), since no locked file may go
// unlisted.
void TakeBackAppend(const StoreContext& ctx, const std::string& name) {
  try {
    if (!IsMarked(ctx.env, name)) RemoveFromIndex(ctx, name);
  } catch (const StoreFailure&) {
    // A plain file left listed is harmless: its next removal drops the name.
  }
}

[[noreturn]] void RefuseNotInVault() { throw Refusal("File is not in the Vault!"); }

// The cosmetic ".hidden" line never changes the outcome.
template <typename Step>
void TryHiddenLine(const StoreContext& ctx, const std::string& name, Step step) {
  try {
    step(ctx, name);
  } catch (const StoreFailure&) {
  }
}

}  // namespace

AddResult AddToVault(const StoreContext& ctx, const std::string& name, const ProgressFn& progress) {
  Env* env = ctx.env;
  if (!FileExistsAt(env, name)) return AddResult::NotFound;
  // Asking for write access refuses a read-only file, and so a locked one,
  // before anything is changed.
  auto source = env->OpenForReadWrite(name);
  const FileInfo info = source->Info();
  RefuseUnlockable(ctx, name, *source, info);

  // Listed before it is scrambled, so no crash leaves it locked unlisted. A
  // failed append may or may not have gone through; taking it back is safe
  // either way, as the file is still plain.
  bool appended = true;
  try {
    appended = AppendToIndexUnlessListed(ctx, name);
    ReplaceSteps steps;
    steps.produce = [&](ReadableFile* in, WritableFile& out) {
      StreamShifted(in, out, ScrambleConstant, info.size, progress);
    };
    // The mark and attributes go on the working file, so the rename changes
    // them together with the bytes.
    steps.finish = [&](ReadableFile* in, WritableFile& out) { SetLockedOrRefuse(env, *in, out); };
    ReplaceThroughTemp(ctx, name, std::move(source), steps);
  } catch (...) {
    if (appended) TakeBackAppend(ctx, name);
    throw;
  }
  TryHiddenLine(ctx, name, AddHiddenLine);
  return AddResult::Added;
}

RemoveResult RemoveFromVault(const StoreContext& ctx, const std::string& name,
                             const ProgressFn& progress) {
  Env* env = ctx.env;
  if (!FileExistsAt(env, name)) return RemoveResult::NotFound;
  // Read as it is, still read-only and marked: nothing changes before the
  // rename puts the restored bytes, born unmarked, in its place. A link is
  // not marked itself: unlocking through it would put a copy in its place.
  FileInfo link;
  std::unique_ptr<ReadableFile> source;
  if (env->Stat(name, &link, /*follow=*/false) && link.kind != FileKind::kSymlink) {
    try {
      source = env->OpenForReading(name);
    } catch (const IoError& e) {
      // The mark cannot be read without reading the file; a name that is not
      // listed either is still plainly not in the vault.
      if (e.IsAccessDenied() && !IsListed(ctx, name)) RefuseNotInVault();
      throw;
    }
    if (!IsMarked(env, *source)) {
      source->Close();
      source.reset();
    }
  }
  if (source) {
    const FileInfo info = source->Info();
    ReplaceSteps steps;
    steps.produce = [&](ReadableFile* in, WritableFile& out) {
      StreamShifted(in, out, static_cast<unsigned char>(-ScrambleConstant), info.size, progress);
    };
    steps.finish = [&](ReadableFile* in, WritableFile& out) { env->SetUnlocked(*in, out); };
    ReplaceThroughTemp(ctx, name, std::move(source), steps);
  } else if (!IsListed(ctx, name)) {
    // Unlocking a plain file would scramble it.
    RefuseNotInVault();
  }
  // A listed file without the mark is plain already (a crash came between
  // its unlocking and this step): only its lines go.
  RemoveFromIndex(ctx, name);
  TryHiddenLine(ctx, name, DropHiddenLine);
  return RemoveResult::Removed;
}

}  // namespace tresoria
