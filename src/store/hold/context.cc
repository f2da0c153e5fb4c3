#include "store/hold/context.h"

#include <map>
#include <mutex>

#include "store/base/io_error.h"
#include "store/base/paths.h"
#include "store/files/files.h"

namespace tresoria {

StorePaths StorePaths::InDir(const std::string& dir) {
  StorePaths p;
  p.dir = dir;
  p.accessCode = JoinPath(dir, "shell.ift");
  p.illegalLog = JoinPath(dir, "shell.ith");
  p.vaultIndex = JoinPath(dir, "vault.dat");
  p.inFlight = JoinPath(dir, "inflight");
  p.sealing = JoinPath(dir, "seal.dat");
  p.checked = JoinPath(dir, "checked.dat");
  p.record = JoinPath(dir, "record.dat");
  return p;
}

StorePaths StorePaths::ForHome(const std::string& home) {
  return InDir(home + "/.local/share/tresoria");
}

namespace {

void CreateDirs(Env* env, const std::string& path, NewFileAccess access) {
  FileInfo info;
  if (env->Stat(path, &info, /*follow=*/true)) {
    if (info.kind != FileKind::kDirectory) {
      throw IoError(ErrorKind::kNotFound, IoError::kInvalidFilename, path);
    }
    return;
  }
  std::string parent = DirName(path);
  if (!parent.empty() && parent != path) CreateDirs(env, parent, NewFileAccess::kDefault);
  env->CreateDir(path, access);
}

// Tightening a link's target or another account's folder to 0700 would take
// a shared folder away from its users.
void RefuseStoreDir(const FileInfo& info) {
  if (info.kind == FileKind::kSymlink) {
    throw Refusal("The Vault's folder is a symbolic link: it is not used");
  }
  if (info.kind == FileKind::kDirectory && !info.ownedByUser) {
    throw Refusal("The Vault's folder belongs to another account: it is not used");
  }
}

}  // namespace

void CheckStoreDir(const StoreContext& ctx) {
  // A home folder that could not be found leaves a name relative to wherever
  // the program was started: the store would be made in some stranger's place.
  if (!IsResolvedName(ctx.paths.dir)) {
    throw Refusal("The Vault's folder could not be found: the account has no home folder");
  }
  FileInfo info;
  if (ctx.env->Stat(ctx.paths.dir, &info, /*follow=*/false)) RefuseStoreDir(info);
}

void PrepareStoreDir(const StoreContext& ctx) {
  const std::string& dir = ctx.paths.dir;
  CheckStoreDir(ctx);
  CreateDirs(ctx.env, dir, NewFileAccess::kOwnerOnly);
  ctx.env->MakeOwnerOnly(dir);
}

namespace {

struct Held {
  std::unique_ptr<StoreLock> lock;
  FileId folderId;
  std::unique_ptr<Folder> folder;  // opened when first asked for
  int depth = 0;
};

// One per process: flock counts an open file, not a thread, so threads of
// one process take turns here, and an operation inside another only counts.
std::recursive_mutex& GuardMutex() {
  static std::recursive_mutex m;
  return m;
}
std::map<std::string, Held>& HeldStores() {
  static std::map<std::string, Held> held;
  return held;
}

std::unique_ptr<StoreLock> WaitForStore(const StoreContext& ctx) {
  Env* env = ctx.env;
  const std::string& dir = ctx.paths.dir;
  if (!ctx.waitForStore) return env->LockStore(dir, /*wait=*/true);
  std::unique_ptr<StoreLock> lock = env->LockStore(dir, /*wait=*/false);
  if (lock) return lock;
  ctx.waitForStore([&] {
    lock = env->LockStore(dir, /*wait=*/false);
    return lock != nullptr;
  });
  return lock ? std::move(lock) : env->LockStore(dir, /*wait=*/true);
}

// The store folder as it stands, refused where CheckStoreDir refuses it, and
// made again where it is missing (a folder removed since the start).
FileId FindStoreDir(const StoreContext& ctx) {
  FileInfo info;
  if (ctx.env->Stat(ctx.paths.dir, &info, /*follow=*/false)) {
    RefuseStoreDir(info);
    if (info.kind == FileKind::kDirectory) return info.id;
  }
  PrepareStoreDir(ctx);
  if (!ctx.env->Stat(ctx.paths.dir, &info, /*follow=*/true)) {
    throw IoError(ErrorKind::kNotFound, IoError::kFileNotFound, ctx.paths.dir);
  }
  return info.id;
}

void TakeStore(const StoreContext& ctx, Held& held) {
  held.folderId = FindStoreDir(ctx);
  held.lock = WaitForStore(ctx);
  // The in-flight record stands from the first operation on, so that an
  // operation refused before it changed anything leaves the store as it was.
  // Its name must be on the device before any working file it will name.
  if (!FileExistsAt(ctx.env, ctx.paths.inFlight)) {
    CreateEmpty(ctx.env, ctx.paths.inFlight);
    if (ctx.durable) ctx.env->SyncDir(ctx.paths.dir);
  }
}

Held& HeldStore(const std::string& dir) { return HeldStores().at(dir); }

}  // namespace

StoreGuard::StoreGuard(const StoreContext& ctx) : ctx_(ctx) {
  GuardMutex().lock();
  Held& held = HeldStores()[ctx.paths.dir];
  if (held.depth == 0) {
    try {
      TakeStore(ctx, held);
    } catch (...) {
      HeldStores().erase(ctx.paths.dir);
      GuardMutex().unlock();
      throw;
    }
  }
  ++held.depth;
}

StoreGuard::~StoreGuard() {
  auto it = HeldStores().find(ctx_.paths.dir);
  if (--it->second.depth == 0) HeldStores().erase(it);
  GuardMutex().unlock();
}

const FileId& StoreGuard::folderId() const { return HeldStore(ctx_.paths.dir).folderId; }

Folder& StoreGuard::folder() const {
  Held& held = HeldStore(ctx_.paths.dir);
  if (!held.folder) held.folder = ctx_.env->OpenFolder(ctx_.paths.dir);
  return *held.folder;
}

}  // namespace tresoria
