#include "store/locking.h"

#include "store/attributes.h"
#include "store/files.h"
#include "store/hidden_list.h"
#include "store/io_error.h"
#include "store/scramble.h"
#include "store/vault_index.h"

namespace tresoria {
namespace {

bool SameFile(const FileInfo& a, const FileInfo& b) { return a.dev == b.dev && a.ino == b.ino; }

bool IsStoreFile(const StoreContext& ctx, const FileInfo& file) {
  for (const std::string* path :
       {&ctx.paths.dir, &ctx.paths.accessCode, &ctx.paths.illegalLog, &ctx.paths.vaultIndex}) {
    FileInfo info;
    if (ctx.env->Stat(*path, &info, /*follow=*/true) && SameFile(info, file)) return true;
  }
  return false;
}

// Files whose locking would lose data or break the store, refused before
// anything is changed. `opened` describes the file as it was opened.
void RefuseUnlockable(const StoreContext& ctx, const std::string& name, const FileInfo& opened) {
  if (IsMarkedOrRefuse(ctx.env, name)) {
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
  if (opened.nlink > 1) {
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
  RefuseUnlockable(ctx, name, info);

  const bool listedBefore = IsListed(ctx, name);
  try {
    // Listed before it is scrambled, so no crash leaves it locked unlisted.
    if (!listedBefore) AppendToIndex(ctx, name);
    ReplaceSteps steps;
    steps.durable = ctx.durable;
    steps.produce = [&](ReadableFile* in, WritableFile& out) {
      StreamShifted(in, out, ScrambleConstant, info.size, progress);
    };
    // The mark and attributes go on the working file, so the rename changes
    // them together with the bytes; xattrs first, as they need write access.
    steps.finish = [&](const std::string& work, WritableFile& out) {
      MarkLocked(env, work);
      out.SetMode(LockedMode(info.mode));
    };
    ReplaceThroughTemp(env, name, std::move(source), steps);
  } catch (...) {
    if (!listedBefore) TakeBackAppend(ctx, name);
    throw;
  }
  TryHiddenLine(ctx, name, AddHiddenLine);
  return AddResult::Added;
}

RemoveResult RemoveFromVault(const StoreContext& ctx, const std::string& name,
                             const ProgressFn& progress) {
  Env* env = ctx.env;
  if (!FileExistsAt(env, name)) return RemoveResult::NotFound;
  if (IsMarked(env, name)) {
    // Read as it is, still read-only and marked: nothing changes before the
    // rename puts the restored bytes, born unmarked, in its place.
    auto source = env->OpenForReading(name);
    const FileInfo info = source->Info();
    ReplaceSteps steps;
    steps.durable = ctx.durable;
    steps.produce = [&](ReadableFile* in, WritableFile& out) {
      StreamShifted(in, out, static_cast<unsigned char>(-ScrambleConstant), info.size, progress);
    };
    steps.finish = [&](const std::string&, WritableFile& out) {
      out.SetMode(UnlockedMode(info.mode, ctx.umask));
    };
    ReplaceThroughTemp(env, name, std::move(source), steps);
  } else if (!IsListed(ctx, name)) {
    // Unlocking a plain file would scramble it.
    throw Refusal("File is not in the Vault!");
  }
  // A listed file without the mark is plain already (a crash came between
  // its unlocking and this step): only its lines go.
  RemoveFromIndex(ctx, name);
  TryHiddenLine(ctx, name, DropHiddenLine);
  return RemoveResult::Removed;
}

}  // namespace tresoria
