#ifndef TRESORIA_TESTS_SUPPORT_FAULT_ENV_H_
#define TRESORIA_TESTS_SUPPORT_FAULT_ENV_H_

#include <signal.h>

#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "store/base/io_error.h"
#include "store/base/paths.h"
#include "store/platform/env_wrapper.h"
#include "support/power_cut.h"
#ifdef _WIN32
#include <windows.h>

#include "store/platform/win32/win32_error.h"
#else
#include "store/platform/posix/posix_error.h"
#endif

namespace tresoria::testing {

// The error the platform layer reports for errno `err`. The faults are named
// by errno on both platforms; on Windows each stands for the Windows number
// that means the same, and goes through the layer's own mapping.
inline IoError PlatformError(const std::string& path, int err) {
#ifdef _WIN32
  switch (err) {
    case ENOSPC:
      return Win32Error(path, ERROR_DISK_FULL);
    case EACCES:
      return Win32Error(path, ERROR_ACCESS_DENIED);
    case ENOENT:
      return Win32Error(path, ERROR_FILE_NOT_FOUND);
    case EIO:
      return Win32Error(path, ERROR_IO_DEVICE);
    default:
      return Win32Error(path, ERROR_GEN_FAILURE);
  }
#else
  return PosixError(path, err);
#endif
}

// Ends this process at once, as a kill from outside would.
[[noreturn]] inline void KillSelf() {
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), 137);
#else
  ::raise(SIGKILL);
#endif
  for (;;) {
  }
}

// Counts every platform call (Env methods and the methods of the files it
// opened) and breaks the Nth one, or every one from the Nth on:
//  - kErrno: the call throws PlatformError(path, err) without doing anything;
//  - kShortWrite: an Append stores half its bytes, then reports "Disk full"
//    (other calls pass; the fault only fires on an Append);
//  - kCrash: the call is carried out, then the process is killed (KillSelf);
//  - kPowerCut: the call is carried out, then the power goes: the disk model
//    given to Watch() settles what survives, and every later call fails with
//    EIO, as nothing more reaches the device;
//  - kFreeze: the call is carried out, then the process is as good as dead:
//    every later call fails with EIO without reaching the platform, so the
//    folders keep what a kill would leave (where no child can be killed).
class FaultEnv : public EnvWrapper {
 public:
  enum class Kind { kNone, kErrno, kShortWrite, kCrash, kPowerCut, kFreeze };

  explicit FaultEnv(Env* target) : EnvWrapper(target) {}

  // Breaks call number n (1-based); with `persist`, every call from n on.
  void Arm(Kind kind, int n, int err = EIO, bool persist = false) {
    kind_ = kind;
    at_ = n;
    err_ = err;
    persist_ = persist;
    calls_ = 0;
    fired_ = 0;
    dead_ = false;
    log_.clear();
    logPaths_.clear();
    broken_.clear();
  }
  // Tells `disk` of every sync and of every name about to go (kPowerCut).
  void Watch(PowerCutDisk* disk) { disk_ = disk; }
  void Disarm() { kind_ = Kind::kNone; }

  int calls() const { return calls_; }
  // How many calls the fault actually broke.
  int fired() const { return fired_; }
  // Names of the calls made since Arm(), in order ("RenameFile", "Append").
  const std::vector<std::string>& log() const { return log_; }
  // The path each of those calls was given, in the same order.
  const std::vector<std::string>& logPaths() const { return logPaths_; }
  // Name of the last call the fault broke.
  const std::string& lastBroken() const { return lastBroken_; }
  // Every call the fault broke, as its name and the path it was given.
  const std::vector<std::pair<std::string, std::string>>& broken() const { return broken_; }

  // Runs before each call; returns true when this call must fail.
  bool Enter(const char* name, const std::string& path) {
    ++calls_;
    log_.push_back(name);
    logPaths_.push_back(path);
    if (dead_) throw PlatformError(path, EIO);
    if (kind_ == Kind::kNone || calls_ < at_ || (!persist_ && calls_ != at_)) return false;
    // After() kills, or cuts the power, once the call is done.
    if (kind_ == Kind::kCrash || kind_ == Kind::kPowerCut || kind_ == Kind::kFreeze) return false;
    if (kind_ == Kind::kShortWrite && std::string(name) != "Append") return false;
    ++fired_;
    lastBroken_ = name;
    broken_.emplace_back(name, path);
    if (kind_ == Kind::kErrno) throw PlatformError(path, err_);
    return true;
  }
  void After() {
    if (calls_ != at_) return;
    if (kind_ == Kind::kCrash) KillSelf();
    if ((kind_ == Kind::kPowerCut && disk_ != nullptr) || kind_ == Kind::kFreeze) {
      if (kind_ == Kind::kPowerCut) disk_->Cut();
      dead_ = true;
      ++fired_;
      lastBroken_ = log_.back();
    }
  }

  bool Stat(const std::string& path, FileInfo* info, bool follow) override {
    Enter("Stat", path);
    bool r = target()->Stat(path, info, follow);
    After();
    return r;
  }
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) override {
    Enter("OpenForReading", path);
    auto f = std::make_unique<Readable>(this, target()->OpenForReading(path), path);
    After();
    return f;
  }
  std::unique_ptr<ReadableFile> OpenForReadWrite(const std::string& path) override {
    Enter("OpenForReadWrite", path);
    auto f = std::make_unique<Readable>(this, target()->OpenForReadWrite(path), path);
    After();
    return f;
  }
  std::unique_ptr<WritableFile> CreateOrTruncate(const std::string& path) override {
    Enter("CreateOrTruncate", path);
    auto f = std::make_unique<Writable>(this, target()->CreateOrTruncate(path), path);
    After();
    return f;
  }
  std::unique_ptr<WritableFile> CreateUnique(const std::string& dir, const std::string& prefix,
                                             const std::string& suffix, NewFileAccess access,
                                             std::string* path) override {
    Enter("CreateUnique", dir);
    auto inner = target()->CreateUnique(dir, prefix, suffix, access, path);
    auto f = std::make_unique<Writable>(this, std::move(inner), *path);
    After();
    return f;
  }
  void RemoveFile(const std::string& path) override {
    Enter("RemoveFile", path);
    if (disk_) disk_->Unnaming(path);
    target()->RemoveFile(path);
    After();
  }
  void RenameFile(const std::string& from, const std::string& to) override {
    Enter("RenameFile", to);
    if (disk_) disk_->Unnaming(to);
    target()->RenameFile(from, to);
    After();
  }
  void SyncDir(const std::string& dir) override {
    Enter("SyncDir", dir);
    target()->SyncDir(dir);
    if (disk_) disk_->FolderSynced(dir);
    After();
  }
  void CreateDir(const std::string& path, NewFileAccess access) override {
    Enter("CreateDir", path);
    target()->CreateDir(path, access);
    After();
  }
  void MakeOwnerOnly(const std::string& dir) override {
    Enter("MakeOwnerOnly", dir);
    target()->MakeOwnerOnly(dir);
    After();
  }
  std::vector<std::string> ListDir(const std::string& dir) override {
    Enter("ListDir", dir);
    auto r = target()->ListDir(dir);
    After();
    return r;
  }
  bool IsMarked(ReadableFile& file) override {
    Enter("IsMarked", PathOf(file));
    bool r = target()->IsMarked(Inner(file));
    After();
    return r;
  }
  void SetLocked(ReadableFile& plain, WritableFile& work, const LockNotes& notes) override {
    Enter("SetLocked", PathOf(work));
    target()->SetLocked(Inner(plain), Inner(work), notes);
    After();
  }
  // Read with the mark, before anything changes; not a call of its own.
  LockNotes NotesOf(ReadableFile& locked) override { return target()->NotesOf(Inner(locked)); }
  // Read from the open file before anything changes, as NotesOf is.
  std::string RestoreRecordOf(ReadableFile& plain, const LockNotes& notes) override {
    return target()->RestoreRecordOf(Inner(plain), notes);
  }
  void SetUnlocked(ReadableFile& locked, WritableFile& work) override {
    Enter("SetUnlocked", PathOf(work));
    target()->SetUnlocked(Inner(locked), Inner(work));
    After();
  }
  void KeepLocked(ReadableFile& locked, WritableFile& work, const LockNotes& notes) override {
    Enter("KeepLocked", PathOf(work));
    target()->KeepLocked(Inner(locked), Inner(work), notes);
    After();
  }
  void KeepAttributes(ReadableFile& original, WritableFile& work) override {
    Enter("KeepAttributes", PathOf(work));
    target()->KeepAttributes(Inner(original), Inner(work));
    After();
  }
  void KeepFlags(ReadableFile& original, WritableFile& work) override {
    Enter("KeepFlags", PathOf(work));
    target()->KeepFlags(Inner(original), Inner(work));
    After();
  }
  std::unique_ptr<StoreLock> LockStore(const std::string& dir, bool wait) override {
    Enter("LockStore", dir);
    auto r = target()->LockStore(dir, wait);
    After();
    return r;
  }
  std::string AbsoluteName(const std::string& name) override {
    Enter("AbsoluteName", name);
    auto r = target()->AbsoluteName(name);
    After();
    return r;
  }
  std::unique_ptr<Folder> OpenFolder(const std::string& dir) override {
    Enter("OpenFolder", dir);
    auto r = target()->OpenFolder(dir);
    After();
    return r;
  }
  bool StatIn(Folder& folder, const std::string& name, FileInfo* info) override {
    Enter("StatIn", name);
    bool r = target()->StatIn(folder, name, info);
    After();
    return r;
  }
  std::unique_ptr<WritableFile> CreateUniqueIn(Folder& folder, const std::string& prefix,
                                               const std::string& suffix, NewFileAccess access,
                                               std::string* name) override {
    Enter("CreateUniqueIn", folder.path());
    auto inner = target()->CreateUniqueIn(folder, prefix, suffix, access, name);
    auto f = std::make_unique<Writable>(this, std::move(inner), folder.path() + "/" + *name);
    After();
    return f;
  }
  std::unique_ptr<WritableFile> CreateUnnamedIn(Folder& folder, NewFileAccess access,
                                                FileId* id) override {
    Enter("CreateUnnamedIn", folder.path());
    auto inner = target()->CreateUnnamedIn(folder, access, id);
    std::unique_ptr<WritableFile> f;
    if (inner) f = std::make_unique<Writable>(this, std::move(inner), "", /*named=*/false);
    After();
    return f;
  }
  void NameUniqueIn(Folder& folder, WritableFile& file, const std::string& prefix,
                    const std::string& suffix, std::string* name) override {
    Enter("NameUniqueIn", folder.path());
    target()->NameUniqueIn(folder, Inner(file), prefix, suffix, name);
    if (auto* w = dynamic_cast<Writable*>(&file)) w->Named(JoinPath(folder.path(), *name));
    After();
  }
  bool ReplaceIn(Folder& folder, const std::string& work, const std::string& to,
                 ReadableFile* expected) override {
    Enter("ReplaceIn", to);
    // A swap that checks what it swaps out looks at its links: the model's
    // own link is taken once the file stands under the working name.
    if (disk_ && expected == nullptr) disk_->Unnaming(JoinPath(folder.path(), to));
    const bool gone = target()->ReplaceIn(folder, work, to, expected ? &Inner(*expected) : nullptr);
    if (disk_ && expected != nullptr && !gone) disk_->Unnaming(JoinPath(folder.path(), work));
    After();
    return gone;
  }
  void RemoveIn(Folder& folder, const std::string& name) override {
    Enter("RemoveIn", name);
    if (disk_) disk_->Unnaming(JoinPath(folder.path(), name));
    target()->RemoveIn(folder, name);
    After();
  }
  void SyncFolder(Folder& folder) override {
    Enter("SyncFolder", folder.path());
    target()->SyncFolder(folder);
    if (disk_) disk_->FolderSynced(folder.path());
    After();
  }
  void RefuseIfOpenForWriting(ReadableFile& file) override {
    Enter("RefuseIfOpenForWriting", PathOf(file));
    target()->RefuseIfOpenForWriting(Inner(file));
    After();
  }
  FileInfo InfoNow(ReadableFile& file) override {
    Enter("InfoNow", PathOf(file));
    FileInfo r = target()->InfoNow(Inner(file));
    After();
    return r;
  }

 private:
  class Readable final : public ReadableFile {
   public:
    Readable(FaultEnv* env, std::unique_ptr<ReadableFile> inner, std::string path)
        : env_(env), inner_(std::move(inner)), path_(std::move(path)) {}
    size_t Read(char* buf, size_t n) override {
      env_->Enter("Read", path_);
      size_t r = inner_->Read(buf, n);
      env_->After();
      return r;
    }
    FileInfo Info() override {
      env_->Enter("Info", path_);
      FileInfo r = inner_->Info();
      env_->After();
      return r;
    }
    void Close() override {
      env_->Enter("Close", path_);
      inner_->Close();
      env_->After();
    }
    std::intptr_t NativeHandle() const override { return inner_->NativeHandle(); }
    ReadableFile& inner() { return *inner_; }
    const std::string& path() const { return path_; }

   private:
    FaultEnv* env_;
    std::unique_ptr<ReadableFile> inner_;
    std::string path_;
  };

  class Writable final : public WritableFile {
   public:
    Writable(FaultEnv* env, std::unique_ptr<WritableFile> inner, std::string path,
             bool named = true)
        : env_(env), inner_(std::move(inner)), path_(std::move(path)), named_(named) {}
    void Append(const char* data, size_t n) override {
      if (env_->Enter("Append", path_)) {
        inner_->Append(data, n / 2);
        throw IoError(ErrorKind::kDiskFull, IoError::kDiskFull, path_);
      }
      inner_->Append(data, n);
      env_->After();
    }
    void AppendZeros(uint64_t n) override {
      env_->Enter("AppendZeros", path_);
      inner_->AppendZeros(n);
      env_->After();
    }
    // A question, not a change: not counted.
    uint64_t BlockSize() const override { return inner_->BlockSize(); }
    void Preallocate(uint64_t size) override {
      env_->Enter("Preallocate", path_);
      inner_->Preallocate(size);
      env_->After();
    }
    void Sync() override {
      env_->Enter("Sync", path_);
      inner_->Sync();
      // The model knows files by their names: one without a name yet has
      // its synced bytes told once it takes one.
      if (env_->disk_ && named_) env_->disk_->Synced(path_);
      syncedUnnamed_ = !named_;
      env_->After();
    }
    // An unnamed file took the name `path` (NameUniqueIn).
    void Named(const std::string& path) {
      path_ = path;
      named_ = true;
      if (env_->disk_ && syncedUnnamed_) env_->disk_->Synced(path_);
    }
    void Close() override {
      env_->Enter("Close", path_);
      inner_->Close();
      env_->After();
    }
    std::intptr_t NativeHandle() const override { return inner_->NativeHandle(); }
    WritableFile& inner() { return *inner_; }
    const std::string& path() const { return path_; }

   private:
    FaultEnv* env_;
    std::unique_ptr<WritableFile> inner_;
    std::string path_;
    bool named_;
    bool syncedUnnamed_ = false;
  };

  // The files handed to the calls above are the wrappers this Env made; the
  // target gets its own. A file from elsewhere goes through as it is.
  static ReadableFile& Inner(ReadableFile& f) {
    auto* w = dynamic_cast<Readable*>(&f);
    return w ? w->inner() : f;
  }
  static WritableFile& Inner(WritableFile& f) {
    auto* w = dynamic_cast<Writable*>(&f);
    return w ? w->inner() : f;
  }
  static std::string PathOf(ReadableFile& f) {
    auto* w = dynamic_cast<Readable*>(&f);
    return w ? w->path() : "";
  }
  static std::string PathOf(WritableFile& f) {
    auto* w = dynamic_cast<Writable*>(&f);
    return w ? w->path() : "";
  }

  Kind kind_ = Kind::kNone;
  int at_ = 0;
  int err_ = EIO;
  bool persist_ = false;
  bool dead_ = false;
  PowerCutDisk* disk_ = nullptr;
  int calls_ = 0;
  int fired_ = 0;
  std::vector<std::string> log_;
  std::vector<std::string> logPaths_;
  std::string lastBroken_;
  std::vector<std::pair<std::string, std::string>> broken_;
};

}  // namespace tresoria::testing

#endif  // TRESORIA_TESTS_SUPPORT_FAULT_ENV_H_
