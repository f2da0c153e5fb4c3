#ifndef TRESORIA_TESTS_SUPPORT_FAULT_ENV_H_
#define TRESORIA_TESTS_SUPPORT_FAULT_ENV_H_

#include <signal.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "store/env.h"
#include "store/io_error.h"
#include "store/platform/posix_error.h"

namespace tresoria::testing {

// Counts every platform call (Env methods and the methods of the files it
// opened) and breaks the Nth one, or every one from the Nth on:
//  - kErrno: the call throws PosixError(path, err) without doing anything;
//  - kShortWrite: an Append stores half its bytes, then reports "Disk full"
//    (other calls pass; the fault only fires on an Append);
//  - kCrash: the call is carried out, then the process is killed (SIGKILL).
class FaultEnv : public EnvWrapper {
 public:
  enum class Kind { kNone, kErrno, kShortWrite, kCrash };

  explicit FaultEnv(Env* target) : EnvWrapper(target) {}

  // Breaks call number n (1-based); with `persist`, every call from n on.
  void Arm(Kind kind, int n, int err = EIO, bool persist = false) {
    kind_ = kind;
    at_ = n;
    err_ = err;
    persist_ = persist;
    calls_ = 0;
    fired_ = 0;
    log_.clear();
  }
  void Disarm() { kind_ = Kind::kNone; }

  int calls() const { return calls_; }
  // How many calls the fault actually broke.
  int fired() const { return fired_; }
  // Names of the calls made since Arm(), in order ("RenameFile", "Append").
  const std::vector<std::string>& log() const { return log_; }
  // Name of the last call the fault broke.
  const std::string& lastBroken() const { return lastBroken_; }

  // Runs before each call; returns true when this call must fail.
  bool Enter(const char* name, const std::string& path) {
    ++calls_;
    log_.push_back(name);
    if (kind_ == Kind::kNone || calls_ < at_ || (!persist_ && calls_ != at_)) return false;
    if (kind_ == Kind::kCrash) return false;  // After() kills once the call is done
    if (kind_ == Kind::kShortWrite && std::string(name) != "Append") return false;
    ++fired_;
    lastBroken_ = name;
    if (kind_ == Kind::kErrno) throw PosixError(path, err_);
    return true;
  }
  void After() {
    if (kind_ == Kind::kCrash && calls_ == at_) ::raise(SIGKILL);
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
    target()->RemoveFile(path);
    After();
  }
  void RenameFile(const std::string& from, const std::string& to) override {
    Enter("RenameFile", to);
    target()->RenameFile(from, to);
    After();
  }
  void SyncDir(const std::string& dir) override {
    Enter("SyncDir", dir);
    target()->SyncDir(dir);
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
  void SetLocked(ReadableFile& plain, WritableFile& work) override {
    Enter("SetLocked", PathOf(work));
    target()->SetLocked(Inner(plain), Inner(work));
    After();
  }
  void SetUnlocked(ReadableFile& locked, WritableFile& work) override {
    Enter("SetUnlocked", PathOf(work));
    target()->SetUnlocked(Inner(locked), Inner(work));
    After();
  }
  void KeepAttributes(ReadableFile& original, WritableFile& work) override {
    Enter("KeepAttributes", PathOf(work));
    target()->KeepAttributes(Inner(original), Inner(work));
    After();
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
    Writable(FaultEnv* env, std::unique_ptr<WritableFile> inner, std::string path)
        : env_(env), inner_(std::move(inner)), path_(std::move(path)) {}
    void Append(const char* data, size_t n) override {
      if (env_->Enter("Append", path_)) {
        inner_->Append(data, n / 2);
        throw IoError(ErrorKind::kDiskFull, IoError::kDiskFull, path_);
      }
      inner_->Append(data, n);
      env_->After();
    }
    void Preallocate(uint64_t size) override {
      env_->Enter("Preallocate", path_);
      inner_->Preallocate(size);
      env_->After();
    }
    void Sync() override {
      env_->Enter("Sync", path_);
      inner_->Sync();
      env_->After();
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
  int calls_ = 0;
  int fired_ = 0;
  std::vector<std::string> log_;
  std::string lastBroken_;
};

}  // namespace tresoria::testing

#endif  // TRESORIA_TESTS_SUPPORT_FAULT_ENV_H_
