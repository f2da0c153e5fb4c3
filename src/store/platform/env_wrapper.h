/*
 * Passes each Env call, with its arguments, result and throws unchanged, to a target Env that it
 * holds but never deletes. A subclass overrides only the calls it breaks. A forwarded call runs
 * wholly inside the target: where the target's own method calls other Env methods
 * (OpenFolderStrictly calling OpenFolder, CreateUniqueIn calling CreateUnique, ReplaceIn calling
 * RenameFile), it reaches the target's versions, never an override in the wrapper.
 */
#ifndef TRESORIA_STORE_PLATFORM_ENV_WRAPPER_H_
#define TRESORIA_STORE_PLATFORM_ENV_WRAPPER_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/platform/env.h"

namespace tresoria {

// Forwards every call to another Env; tests override only what they break.
// It is as safe from two threads as its target and its overrides are (see
// env.h, "Threads").
class EnvWrapper : public Env {
 public:
  // Only the pointer is kept: the target must outlive the wrapper, which has no other state of its
  // own.
  explicit EnvWrapper(Env* target) : target_(target) {}
  // Lets an override in a subclass pass a call on to the real Env after its own check.
  Env* target() const { return target_; }

  // `follow` goes through as given, and so does false for nothing there.
  bool Stat(const std::string& path, FileInfo* info, bool follow) override {
    return target_->Stat(path, info, follow);
  }
  void CreateDir(const std::string& path, NewFileAccess access) override {
    target_->CreateDir(path, access);
  }
  void MakeOwnerOnly(const std::string& dir) override { target_->MakeOwnerOnly(dir); }
  std::vector<std::string> ListDir(const std::string& dir) override {
    return target_->ListDir(dir);
  }
  // Any thread: the wrapper adds nothing that changes, so only the target and the overrides decide
  // whether this is safe beside the main thread.
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) override {
    return target_->OpenForReading(path);
  }
  std::unique_ptr<ReadableFile> OpenForReadWrite(const std::string& path) override {
    return target_->OpenForReadWrite(path);
  }
  std::unique_ptr<WritableFile> CreateOrTruncate(const std::string& path) override {
    return target_->CreateOrTruncate(path);
  }
  // *path is written by the target.
  std::unique_ptr<WritableFile> CreateUnique(const std::string& dir, const std::string& prefix,
                                             const std::string& suffix, NewFileAccess access,
                                             std::string* path) override {
    return target_->CreateUnique(dir, prefix, suffix, access, path);
  }
  void RemoveFile(const std::string& path) override { target_->RemoveFile(path); }
  void RenameFile(const std::string& from, const std::string& to) override {
    target_->RenameFile(from, to);
  }
  void SyncDir(const std::string& dir) override { target_->SyncDir(dir); }
  // The files handed in must come from the target, since the wrapper hands out the target's own
  // files.
  bool IsMarked(ReadableFile& file) override { return target_->IsMarked(file); }
  void SetLocked(ReadableFile& plain, WritableFile& work, const LockNotes& notes) override {
    target_->SetLocked(plain, work, notes);
  }
  LockNotes NotesOf(ReadableFile& locked) override { return target_->NotesOf(locked); }
  std::string RestoreRecordOf(ReadableFile& plain, const LockNotes& notes) override {
    return target_->RestoreRecordOf(plain, notes);
  }
  void SetUnlocked(ReadableFile& locked, WritableFile& work) override {
    target_->SetUnlocked(locked, work);
  }
  void KeepLocked(ReadableFile& locked, WritableFile& work, const LockNotes& notes) override {
    target_->KeepLocked(locked, work, notes);
  }
  void KeepAttributes(ReadableFile& original, WritableFile& work) override {
    target_->KeepAttributes(original, work);
  }
  void KeepFlags(ReadableFile& original, WritableFile& work) override {
    target_->KeepFlags(original, work);
  }
  bool IsHidden(ReadableFile& file) override { return target_->IsHidden(file); }
  // Const, like the target's method it calls.
  std::string HiddenListName() const override { return target_->HiddenListName(); }
  // Null, for a store another process holds, passes through to the caller.
  std::unique_ptr<StoreLock> LockStore(const std::string& dir, bool wait) override {
    return target_->LockStore(dir, wait);
  }
  std::unique_ptr<StoreLock> MarkFile(const std::string& path, bool alone) override {
    return target_->MarkFile(path, alone);
  }
  std::string AbsoluteName(const std::string& name) override { return target_->AbsoluteName(name); }
  std::unique_ptr<Folder> OpenFolder(const std::string& dir) override {
    return target_->OpenFolder(dir);
  }
  // The target's own steps run here, so an override of OpenFolder in the wrapper does not see the
  // open this makes.
  std::unique_ptr<Folder> OpenFolderStrictly(const std::string& dir) override {
    return target_->OpenFolderStrictly(dir);
  }
  std::vector<std::string> ListIn(Folder& folder) override { return target_->ListIn(folder); }
  bool StatIn(Folder& folder, const std::string& name, FileInfo* info) override {
    return target_->StatIn(folder, name, info);
  }
  // Any thread, like OpenForReading, as long as no override keeps plain state.
  std::vector<FileKind> KindsInFolder(const std::string& dir,
                                      const std::vector<std::string_view>& names,
                                      size_t mostEntries) override {
    return target_->KindsInFolder(dir, names, mostEntries);
  }
  std::optional<FolderStamp> StampOfFolder(const std::string& dir) override {
    return target_->StampOfFolder(dir);
  }
  // The target's fallback calls the target's CreateUnique, not an override of it in the wrapper.
  std::unique_ptr<WritableFile> CreateUniqueIn(Folder& folder, const std::string& prefix,
                                               const std::string& suffix, NewFileAccess access,
                                               std::string* name) override {
    return target_->CreateUniqueIn(folder, prefix, suffix, access, name);
  }
  std::unique_ptr<WritableFile> CreateUnnamedIn(Folder& folder, NewFileAccess access,
                                                FileId* id) override {
    return target_->CreateUnnamedIn(folder, access, id);
  }
  void NameUniqueIn(Folder& folder, WritableFile& file, const std::string& prefix,
                    const std::string& suffix, std::string* name) override {
    target_->NameUniqueIn(folder, file, prefix, suffix, name);
  }
  // False, which leaves the file that was swapped out under `work` for the caller to remove,
  // passes through, as does kBusy.
  bool ReplaceIn(Folder& folder, const std::string& work, const std::string& target,
                 ReadableFile* expected) override {
    return target_->ReplaceIn(folder, work, target, expected);
  }
  void RemoveIn(Folder& folder, const std::string& name) override {
    target_->RemoveIn(folder, name);
  }
  void SyncFolder(Folder& folder) override { target_->SyncFolder(folder); }
  void RefuseIfOpenForWriting(ReadableFile& file) override {
    target_->RefuseIfOpenForWriting(file);
  }
  FileInfo InfoNow(ReadableFile& file) override { return target_->InfoNow(file); }

 private:
  // Every method dereferences it, so it must never be null.
  Env* target_;
};

}  // namespace tresoria

#endif  // TRESORIA_STORE_PLATFORM_ENV_WRAPPER_H_
