#ifndef TRESORIA_STORE_ENV_H_
#define TRESORIA_STORE_ENV_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tresoria {

// Every call below that fails throws IoError (store/io_error.h) carrying the
// file name and a kind; none reports failure through its return value unless
// it says so. Only implementations of this interface read errno or
// GetLastError.

enum class FileKind { kRegular, kDirectory, kSymlink, kOther };

// Which file this is, whatever name reached it: a volume and a file number,
// both 64 bits wide on every platform.
struct FileId {
  uint64_t volume = 0;
  uint64_t file = 0;
  bool operator==(const FileId&) const = default;
};

struct FileInfo {
  FileKind kind = FileKind::kOther;
  uint64_t size = 0;
  uint64_t links = 0;
  FileId id;
  // Refuses every writer (POSIX: no write bit at all; Windows: the read-only
  // attribute).
  bool readOnly = false;
  // Someone may read it (POSIX: some read bit; Windows: always).
  bool readable = true;
  // Nanoseconds since 1970: the last content change and the last change of
  // anything (content or metadata). A copy compares them before and after.
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
};

// Who may read a file the store creates.
enum class NewFileAccess {
  kOwnerOnly,  // the store's own files: no other account reads them
  kDefault,    // what the user's files get (POSIX: 0666 less the umask)
};

// A file open for reading from its start.
class ReadableFile {
 public:
  ReadableFile() = default;
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;
  // Closes the file if Close() was not called; errors are then ignored,
  // since this only runs on the way out of a failed operation.
  virtual ~ReadableFile() = default;

  // Reads up to n bytes into buf. Returns the number read; 0 means the end.
  virtual size_t Read(char* buf, size_t n) = 0;
  // Describes the open file, taken from the handle, not the name.
  virtual FileInfo Info() = 0;
  virtual void Close() = 0;
  // The platform's handle (a descriptor, a HANDLE), for the implementation
  // of this interface only; a wrapper forwards its target's.
  virtual std::intptr_t NativeHandle() const = 0;
};

// A file open for writing, positioned at its end.
class WritableFile {
 public:
  WritableFile() = default;
  WritableFile(const WritableFile&) = delete;
  WritableFile& operator=(const WritableFile&) = delete;
  virtual ~WritableFile() = default;

  // Writes all n bytes. A write that stores fewer fails with "Disk full".
  virtual void Append(const char* data, size_t n) = 0;
  // Reserves room for `size` bytes, so that a full disk shows before any byte
  // is written. Where the file system cannot reserve, this does nothing.
  virtual void Preallocate(uint64_t size) = 0;
  // Flushes the file's data and metadata to the device.
  virtual void Sync() = 0;
  virtual void Close() = 0;
  virtual std::intptr_t NativeHandle() const = 0;
};

// The platform primitives the store touches the disk through. The store
// never calls the operating system directly, so a test can stand a failing
// wrapper in between.
class Env {
 public:
  Env() = default;
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;
  virtual ~Env() = default;

  // The platform's implementation, one per process.
  static Env* Default();

  // ---- Names and folders

  // Describes what `path` names, following symbolic links when `follow`.
  // Returns false when nothing is there ("no such file" only); any other
  // failure, a missing folder on the way included, throws.
  virtual bool Stat(const std::string& path, FileInfo* info, bool follow) = 0;

  // Creates a directory. REQUIRES: its parent exists. With kOwnerOnly no
  // other account may list or enter it.
  virtual void CreateDir(const std::string& path, NewFileAccess access) = 0;
  // Takes every other account's access to the directory away, if it has any.
  virtual void MakeOwnerOnly(const std::string& dir) = 0;
  // Names in `dir`, "." and ".." left out.
  virtual std::vector<std::string> ListDir(const std::string& dir) = 0;

  // ---- Files

  // Opens an existing file for reading. A missing file is "File not found"; a
  // folder is "File access denied".
  virtual std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) = 0;

  // Opens an existing file for reading with write access asked for as well.
  // A read-only file is refused with "File access denied" whoever asks, root
  // included, as a read-only file refuses every writer.
  virtual std::unique_ptr<ReadableFile> OpenForReadWrite(const std::string& path) = 0;

  // Creates `path` as one of the store's own files (kOwnerOnly), or truncates
  // it if it exists and takes every other account's access away. An existing
  // read-only (or, on Windows, hidden) file is refused with "File access
  // denied" before it loses anything.
  virtual std::unique_ptr<WritableFile> CreateOrTruncate(const std::string& path) = 0;

  // Creates a new file in `dir` that did not exist before, named prefix +
  // random + suffix, and stores its path in *path.
  virtual std::unique_ptr<WritableFile> CreateUnique(const std::string& dir,
                                                     const std::string& prefix,
                                                     const std::string& suffix,
                                                     NewFileAccess access, std::string* path) = 0;

  virtual void RemoveFile(const std::string& path) = 0;

  // Renames `from` to `to` in one atomic step, replacing `to` if it exists.
  virtual void RenameFile(const std::string& from, const std::string& to) = 0;

  // Makes the directory's entries (a rename into it, say) durable.
  virtual void SyncDir(const std::string& dir) = 0;

  // ---- What a file in the vault is, beside its bytes
  //
  // Locked means: bears the vault's mark (the one record that its bytes are
  // scrambled), hidden and read-only. These calls work on open files, so the
  // name cannot be swapped between a check and its use.

  // Whether the open file bears the vault's mark. Throws IoError of kind
  // kNotSupported where its volume cannot hold the mark.
  virtual bool IsMarked(ReadableFile& file) = 0;

  // Gives the working file that will replace `plain` the locked state: the
  // mark (read back, since the rename that follows makes it the file's only
  // record), hidden, read-only, and what else of `plain` must survive. Throws
  // kNotSupported where the mark cannot be held.
  virtual void SetLocked(ReadableFile& plain, WritableFile& work) = 0;

  // Gives the working file that will replace `locked` the plain state that
  // unlocking gives back: no mark, not hidden, writable.
  virtual void SetUnlocked(ReadableFile& locked, WritableFile& work) = 0;

  // Gives the working file that will replace `original` the same access
  // (and what else must survive a rewrite) as `original`.
  virtual void KeepAttributes(ReadableFile& original, WritableFile& work) = 0;

  // The name of the per-folder list of hidden names that file managers read
  // (".hidden" on POSIX desktops), or "" where hidden is a real attribute.
  virtual std::string HiddenListName() const = 0;
};

// Forwards every call to another Env; tests override only what they break.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env* target) : target_(target) {}
  Env* target() const { return target_; }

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
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) override {
    return target_->OpenForReading(path);
  }
  std::unique_ptr<ReadableFile> OpenForReadWrite(const std::string& path) override {
    return target_->OpenForReadWrite(path);
  }
  std::unique_ptr<WritableFile> CreateOrTruncate(const std::string& path) override {
    return target_->CreateOrTruncate(path);
  }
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
  bool IsMarked(ReadableFile& file) override { return target_->IsMarked(file); }
  void SetLocked(ReadableFile& plain, WritableFile& work) override {
    target_->SetLocked(plain, work);
  }
  void SetUnlocked(ReadableFile& locked, WritableFile& work) override {
    target_->SetUnlocked(locked, work);
  }
  void KeepAttributes(ReadableFile& original, WritableFile& work) override {
    target_->KeepAttributes(original, work);
  }
  std::string HiddenListName() const override { return target_->HiddenListName(); }

 private:
  Env* target_;
};

}  // namespace tresoria

#endif  // TRESORIA_STORE_ENV_H_
