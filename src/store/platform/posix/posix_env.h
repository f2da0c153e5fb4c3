#ifndef TRESORIA_STORE_PLATFORM_POSIX_POSIX_ENV_H_
#define TRESORIA_STORE_PLATFORM_POSIX_POSIX_ENV_H_

#include <functional>
#include <string>

#include "store/platform/env.h"

namespace tresoria {

// Env on POSIX file systems. Locked means here: the user xattr
// "user.tresoria.locked" ("user.tresoria.sealed" for a sealed file), hidden plus read-only in the
// form Wine and Samba read ("user.DOSATTRIB" = "0x3"), and no write bit; hidden also means a line
// in the folder's ".hidden" list.
class PosixEnv final : public Env {
 public:
  // `umask` shapes the files made with NewFileAccess::kDefault and the write
  // access that unlocking gives back.
  explicit PosixEnv(unsigned umask);

  bool Stat(const std::string& path, FileInfo* info, bool follow) override;
  void CreateDir(const std::string& path, NewFileAccess access) override;
  void MakeOwnerOnly(const std::string& dir) override;
  std::vector<std::string> ListDir(const std::string& dir) override;
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) override;
  std::unique_ptr<ReadableFile> OpenForReadWrite(const std::string& path) override;
  std::unique_ptr<WritableFile> CreateOrTruncate(const std::string& path) override;
  std::unique_ptr<WritableFile> CreateUnique(const std::string& dir, const std::string& prefix,
                                             const std::string& suffix, NewFileAccess access,
                                             std::string* path) override;
  void RemoveFile(const std::string& path) override;
  void RenameFile(const std::string& from, const std::string& to) override;
  void SyncDir(const std::string& dir) override;
  bool IsMarked(ReadableFile& file) override;
  void SetLocked(ReadableFile& plain, WritableFile& work, const LockNotes& notes) override;
  LockNotes NotesOf(ReadableFile& locked) override;
  std::string RestoreRecordOf(ReadableFile& plain, const LockNotes& notes) override;
  void SetUnlocked(ReadableFile& locked, WritableFile& work) override;
  void KeepLocked(ReadableFile& locked, WritableFile& work, const LockNotes& notes) override;
  void KeepAttributes(ReadableFile& original, WritableFile& work) override;
  void KeepFlags(ReadableFile& original, WritableFile& work) override;
  bool IsHidden(ReadableFile& file) override;
  std::string HiddenListName() const override;
  std::unique_ptr<StoreLock> LockStore(const std::string& dir, bool wait) override;
  std::unique_ptr<StoreLock> MarkFile(const std::string& path, bool alone) override;
  std::string AbsoluteName(const std::string& name) override;
  std::unique_ptr<Folder> OpenFolder(const std::string& dir) override;
  std::unique_ptr<Folder> OpenFolderStrictly(const std::string& dir) override;
  std::vector<std::string> ListIn(Folder& folder) override;
  bool StatIn(Folder& folder, const std::string& name, FileInfo* info) override;
  // In posix_folder_names.cc.
  std::vector<FileKind> KindsInFolder(const std::string& dir,
                                      const std::vector<std::string_view>& names,
                                      size_t mostEntries) override;
  std::optional<FolderStamp> StampOfFolder(const std::string& dir) override;
  std::unique_ptr<WritableFile> CreateUniqueIn(Folder& folder, const std::string& prefix,
                                               const std::string& suffix, NewFileAccess access,
                                               std::string* name) override;
  std::unique_ptr<WritableFile> CreateUnnamedIn(Folder& folder, NewFileAccess access,
                                                FileId* id) override;
  void NameUniqueIn(Folder& folder, WritableFile& file, const std::string& prefix,
                    const std::string& suffix, std::string* name) override;
  bool ReplaceIn(Folder& folder, const std::string& work, const std::string& target,
                 ReadableFile* expected) override;
  void RemoveIn(Folder& folder, const std::string& name) override;
  void SyncFolder(Folder& folder) override;
  void RefuseIfOpenForWriting(ReadableFile& file) override;
  FileInfo InfoNow(ReadableFile& file) override;

  // Test seam: swaps as on a file system without RENAME_EXCHANGE.
  void SwapWithoutExchange() { exchange_ = false; }
  // Test seam: runs `meddle` once, at the next swap over `name`, after the
  // swap's first look at it and before the exchange (or the move aside):
  // where only the look after the exchange can see another program's change.
  void MeddleBeforeExchange(std::string name, std::function<void()> meddle) {
    meddledName_ = std::move(name);
    beforeExchange_ = std::move(meddle);
  }

 private:
  // The permission bits of a file made with `access`.
  unsigned NewFileMode(NewFileAccess access) const;

  unsigned umask_;
  bool exchange_ = true;
  std::string meddledName_;
  std::function<void()> beforeExchange_;
};

}  // namespace tresoria

#endif  // TRESORIA_STORE_PLATFORM_POSIX_POSIX_ENV_H_
