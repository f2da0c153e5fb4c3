/*
 * Builds the store's file names inside one directory and the key-derivation costs from libsodium's
 * presets. It also runs the two directory chores around a store operation: creating the directory
 * for its owner and removing leftover working files.
 */
#include "store/context.h"

#include <sodium.h>

#include "store/files.h"
#include "store/io_error.h"

namespace tresoria {

StorePaths StorePaths::InDir(const std::string& dir) {
  StorePaths p;
  p.dir = dir;
  p.accessCode = JoinPath(dir, "shell.ift");
  p.illegalLog = JoinPath(dir, "shell.ith");
  p.vaultIndex = JoinPath(dir, "vault.dat");
  return p;
}

StorePaths StorePaths::ForHome(const std::string& home) {
  return InDir(home + "/.local/share/tresoria");
}

KdfLimits KdfLimits::Interactive() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

KdfLimits KdfLimits::Minimum() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

namespace {

// Creates path and any missing parents, deepest first. Only the topmost call passes `access`;
// parents get kDefault. An existing non-directory at any level is refused as an invalid filename.
void CreateDirs(Env* env, const std::string& path, NewFileAccess access) {
  FileInfo info;
  if (env->Stat(path, &info, /*follow=*/true)) {
    if (info.kind != FileKind::kDirectory) {
      throw IoError(ErrorKind::kNotFound, IoError::kInvalidFilename, path);
    }
    return;
  }
  std::string parent = DirName(path);
  // The parent != path check ends the recursion where DirName gives the path itself back, as a
  // root does.
  if (!parent.empty() && parent != path) CreateDirs(env, parent, NewFileAccess::kDefault);
  env->CreateDir(path, access);
}

}  // namespace

void PrepareStoreDir(const StoreContext& ctx) {
  const std::string& dir = ctx.paths.dir;
  CreateDirs(ctx.env, dir, NewFileAccess::kOwnerOnly);
  ctx.env->MakeOwnerOnly(dir);
}

void SweepStoreDir(const StoreContext& ctx) {
  FileInfo info;
  // A missing store directory, or a name that is not a directory, leaves nothing to sweep.
  if (!ctx.env->Stat(ctx.paths.dir, &info, /*follow=*/true) || info.kind != FileKind::kDirectory) {
    return;
  }
  for (const auto& name : ctx.env->ListDir(ctx.paths.dir)) {
    if (IsWorkFileName(name)) ctx.env->RemoveFile(JoinPath(ctx.paths.dir, name));
  }
}

}  // namespace tresoria
