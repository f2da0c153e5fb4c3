/*
 * Maps the platform's answer about the vault's mark to the store's two needs: the IsMarked forms
 * treat a volume that cannot hold the mark as "not marked", while the OrRefuse forms turn that
 * same not-supported error into a Refusal. Any other IoError passes through unchanged.
 */
#include "store/files/attributes.h"

#include "store/base/io_error.h"

namespace tresoria {
namespace {

[[noreturn]] void RefuseNoMark() {
  throw Refusal(
      "Files on this drive cannot be put into the Vault: it cannot hold the Vault's mark");
}

}  // namespace

bool IsMarked(Env* env, ReadableFile& file) {
  try {
    return env->IsMarked(file);
  } catch (const IoError& e) {
    if (e.IsNotSupported()) return false;
    throw;
  }
}

bool IsMarked(Env* env, const std::string& path) {
  FileInfo link;
  // The link itself is examined without following it, so a link's target is never opened; a
  // missing path also yields false.
  if (!env->Stat(path, &link, /*follow=*/false) || link.kind == FileKind::kSymlink) return false;
  auto file = env->OpenForReading(path);
  const bool marked = IsMarked(env, *file);
  file->Close();
  return marked;
}

bool IsMarkedOrRefuse(Env* env, ReadableFile& file) {
  try {
    return env->IsMarked(file);
  } catch (const IoError& e) {
    if (e.IsNotSupported()) RefuseNoMark();
    throw;
  }
}

void SetLockedOrRefuse(Env* env, ReadableFile& plain, WritableFile& work, const LockNotes& notes) {
  try {
    env->SetLocked(plain, work, notes);
  } catch (const IoError& e) {
    if (e.IsNotSupported()) RefuseNoMark();
    throw;
  }
}

}  // namespace tresoria
