#ifndef TRESORIA_STORE_ENV_H_
#define TRESORIA_STORE_ENV_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tresoria {

// Every call below that fails throws IoError (store/io_error.h) carrying the
// file name; none reports failure through its return value unless it says so.

enum class FileKind { kRegular, kDirectory, kSymlink, kOther };

struct FileInfo {
  FileKind kind = FileKind::kOther;
  mode_t mode = 0;  // permission bits only
  uint64_t size = 0;
  uint64_t nlink = 0;
  dev_t dev = 0;
  ino_t ino = 0;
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
  // Identity of the open file, taken from the descriptor, not the name.
  virtual FileInfo Info() = 0;
  virtual void Close() = 0;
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
  // Sets the permission bits of the open file.
  virtual void SetMode(mode_t mode) = 0;
  virtual void Close() = 0;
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

  // The POSIX implementation, one per process.
  static Env* Default();

  // Describes what `path` names, following symbolic links when `follow`.
  // Returns false when nothing is there (ENOENT only); any other failure,
  // a missing folder on the way included, throws.
  virtual bool Stat(const std::string& path, FileInfo* info, bool follow) = 0;

  // Opens an existing file for reading. A missing file is "File not found".
  virtual std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) = 0;

  // Opens an existing file for reading with write access asked for as well.
  // A file with no write bit at all is refused with "File access denied"
  // whoever asks, root included, as a read-only file refuses every writer;
  // so is a file with no read bit at all.
  virtual std::unique_ptr<ReadableFile> OpenForReadWrite(const std::string& path) = 0;

  // Creates `path` with `mode`, or truncates it if it exists and gives it
  // `mode`. An existing file with no write bit is refused with "File access
  // denied".
  virtual std::unique_ptr<WritableFile> CreateOrTruncate(const std::string& path,
                                                         mode_t mode) = 0;

  // Creates a new file in `dir` that did not exist before (O_EXCL), named
  // prefix + random + suffix, and stores its path in *path.
  virtual std::unique_ptr<WritableFile> CreateUnique(const std::string& dir,
                                                     const std::string& prefix,
                                                     const std::string& suffix, mode_t mode,
                                                     std::string* path) = 0;

  virtual void RemoveFile(const std::string& path) = 0;

  // Renames `from` to `to` in one atomic step, replacing `to` if it exists.
  virtual void RenameFile(const std::string& from, const std::string& to) = 0;

  // Makes the directory's entries (a rename into it, say) durable.
  virtual void SyncDir(const std::string& dir) = 0;

  // Creates a directory. REQUIRES: its parent exists.
  virtual void CreateDir(const std::string& path, mode_t mode) = 0;
  // Sets the permission bits of a file or directory.
  virtual void SetMode(const std::string& path, mode_t mode) = 0;
  // Names in `dir`, "." and ".." left out.
  virtual std::vector<std::string> ListDir(const std::string& dir) = 0;

  // Extended attributes of the file itself (links are not followed).
  // GetXattr returns false when the file has no such attribute.
  virtual bool GetXattr(const std::string& path, const std::string& name,
                        std::string* value) = 0;
  virtual void SetXattr(const std::string& path, const std::string& name,
                        const std::string& value) = 0;
  // Removing an attribute the file does not have succeeds.
  virtual void RemoveXattr(const std::string& path, const std::string& name) = 0;
};

// Forwards every call to another Env; tests override only what they break.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env* target) : target_(target) {}
  Env* target() const { return target_; }

  bool Stat(const std::string& path, FileInfo* info, bool follow) override {
    return target_->Stat(path, info, follow);
  }
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) override {
    return target_->OpenForReading(path);
  }
  std::unique_ptr<ReadableFile> OpenForReadWrite(const std::string& path) override {
    return target_->OpenForReadWrite(path);
  }
  std::unique_ptr<WritableFile> CreateOrTruncate(const std::string& path,
                                                 mode_t mode) override {
    return target_->CreateOrTruncate(path, mode);
  }
  std::unique_ptr<WritableFile> CreateUnique(const std::string& dir, const std::string& prefix,
                                             const std::string& suffix, mode_t mode,
                                             std::string* path) override {
    return target_->CreateUnique(dir, prefix, suffix, mode, path);
  }
  void RemoveFile(const std::string& path) override { target_->RemoveFile(path); }
  void RenameFile(const std::string& from, const std::string& to) override {
    target_->RenameFile(from, to);
  }
  void SyncDir(const std::string& dir) override { target_->SyncDir(dir); }
  void CreateDir(const std::string& path, mode_t mode) override {
    target_->CreateDir(path, mode);
  }
  void SetMode(const std::string& path, mode_t mode) override { target_->SetMode(path, mode); }
  std::vector<std::string> ListDir(const std::string& dir) override {
    return target_->ListDir(dir);
  }
  bool GetXattr(const std::string& path, const std::string& name,
                std::string* value) override {
    return target_->GetXattr(path, name, value);
  }
  void SetXattr(const std::string& path, const std::string& name,
                const std::string& value) override {
    target_->SetXattr(path, name, value);
  }
  void RemoveXattr(const std::string& path, const std::string& name) override {
    target_->RemoveXattr(path, name);
  }

 private:
  Env* target_;
};

}  // namespace tresoria

#endif  // TRESORIA_STORE_ENV_H_
