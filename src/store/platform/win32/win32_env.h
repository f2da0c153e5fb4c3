#ifndef TRESORIA_STORE_PLATFORM_WIN32_WIN32_ENV_H_
#define TRESORIA_STORE_PLATFORM_WIN32_WIN32_ENV_H_

#include <memory>

#include "store/platform/env.h"
#include "store/platform/win32/win32_mark.h"

namespace tresoria {

// The Win32 implementation of Env: wide-character calls throughout, names
// converted from and to UTF-8 at this edge. Where Wine lets through what
// Windows refuses (a read-only file opened for writing, a hidden file
// truncated, a rename over a read-only file), this layer applies the Windows
// rule itself, so both behave alike.
class Win32Env final : public Env {
 public:
  // The rename call (MoveFileExW's shape). Tests under Wine pass one that
  // refuses a read-only target, as Windows does and Wine does not.
  using MoveFn = int (*)(const wchar_t* from, const wchar_t* to, unsigned long flags);

  explicit Win32Env(std::unique_ptr<MarkStore> marks = StreamMarks(), MoveFn move = nullptr);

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
  bool IsHidden(ReadableFile& file) override;
  std::string HiddenListName() const override { return ""; }
  std::unique_ptr<StoreLock> LockStore(const std::string& dir, bool wait) override;
  std::unique_ptr<StoreLock> MarkFile(const std::string& path, bool alone) override;
  std::string AbsoluteName(const std::string& name) override;
  // In win32_folder_names.cc.
  std::vector<FileKind> KindsInFolder(const std::string& dir,
                                      const std::vector<std::string_view>& names,
                                      size_t mostEntries) override;
  std::optional<FolderStamp> StampOfFolder(const std::string& dir) override;

 private:
  std::unique_ptr<MarkStore> marks_;
  MoveFn move_;
};

}  // namespace tresoria

#endif  // TRESORIA_STORE_PLATFORM_WIN32_WIN32_ENV_H_
