#ifndef TRESORIA_STORE_PLATFORM_ENV_H_
#define TRESORIA_STORE_PLATFORM_ENV_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/seal/seal_note.h"

namespace tresoria {

// Every call below that fails throws IoError (store/io_error.h) carrying the
// file name and a kind; none reports failure through its return value unless
// it says so. Only implementations of this interface read errno or
// GetLastError.

// The number a file that another program is writing, or that changed while
// it was copied, is refused with ("I/O error 32", the sharing violation).
constexpr int kSharingViolationNumber = 32;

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
  // Belongs to the account the program runs as (POSIX: the effective user
  // id; Windows: always, as the store folder lies in the user's profile).
  bool ownedByUser = true;
  // Nanoseconds since 1970: the last content change and the last change of
  // anything (content or metadata). A copy compares them before and after.
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  // Its owner or group is one that a copy made by this process cannot be
  // given (POSIX, not root: another account's file, or a group we are not
  // in), so replacing it would hand it to someone else.
  bool foreignOwner = false;
};

// Which folder a path names and when its entries last changed: where the
// file system changes those times with every entry added, removed or
// renamed, an equal stamp later says the folder holds the entries it held.
struct FolderStamp {
  FileId id;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  bool operator==(const FolderStamp&) const = default;
};

// Who may read a file the store creates.
enum class NewFileAccess {
  kOwnerOnly,  // the store's own files: no other account reads them
  kDefault,    // what the user's files get (POSIX: 0666 less the umask)
};

// What the locked state remembers beside what unlocking gives back.
struct LockNotes {
  // The file's name stood in its folder's hidden list (HiddenListName)
  // before it was locked: that line is the user's, and unlocking leaves it.
  bool hiddenLineTheirs = false;
  // A sealed file's seal; none for a shifted file.
  std::optional<SealNote> seal;
  // The mark says the file is sealed but its seal cannot be read (spoilt or
  // of a later version): its bytes are neither shifted nor to be opened.
  bool sealUnreadable = false;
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
  // Closes the file. The handle is let go even when this throws, so a
  // failure here leaves nothing open. REQUIRES: called at most once; after
  // it, only the destructor.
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
  // Appends n zero bytes, as a hole that takes no room where the file system
  // makes holes; the file's length grows by n either way. This default writes
  // them out.
  virtual void AppendZeros(uint64_t n);
  // Reserves room for `size` bytes, so that a full disk shows before any byte
  // is written. Where the file system cannot reserve, this does nothing.
  virtual void Preallocate(uint64_t size) = 0;
  // The file system's block size: the unit a hole is made of, so a hole
  // that AppendZeros makes never spans part of a block. This default is the
  // common 4096.
  virtual uint64_t BlockSize() const { return 4096; }
  // Flushes the file's data and metadata to the device.
  virtual void Sync() = 0;
  // Closes the file. A failure throws (some file systems report a write
  // that did not reach the device only here), and the file must then not be
  // taken for whole; the handle is let go either way. REQUIRES: called at
  // most once; after it, only the destructor.
  virtual void Close() = 0;
  virtual std::intptr_t NativeHandle() const = 0;
};

inline void WritableFile::AppendZeros(uint64_t n) {
  static const char kZeros[64 << 10] = {};
  while (n > 0) {
    const size_t step = n < sizeof kZeros ? static_cast<size_t>(n) : sizeof kZeros;
    Append(kZeros, step);
    n -= step;
  }
}

// A folder held open: names made, replaced or removed through it stay in it,
// whatever later happens to the path that reached it (a folder on the way
// swapped for a link, say).
class Folder {
 public:
  Folder(std::string path, FileId id) : path_(std::move(path)), id_(id) {}
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  virtual ~Folder() = default;

  // The path it was opened by, for messages and for platforms that work by
  // name; and which folder it is.
  const std::string& path() const { return path_; }
  const FileId& id() const { return id_; }
  // The platform's handle, or -1 where the folder is known by its path only.
  virtual std::intptr_t NativeHandle() const { return -1; }

 private:
  std::string path_;
  FileId id_;
};

// The store held by this process alone; released when destroyed.
class StoreLock {
 public:
  StoreLock() = default;
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  virtual ~StoreLock() = default;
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
  //
  // The three opens below never wait: a FIFO, device or socket at `path` is
  // refused with "Not a regular file" (kind kOther) at once, so a spoilt
  // store file cannot hang the program. OpenForReading and CreateOrTruncate
  // do not follow a symbolic link at `path` itself either (links in the
  // folders on the way are followed): it is refused the same way. A folder
  // at `path` is refused by all three with "File access denied" (number 5),
  // the message Windows gives for a folder opened as a file.

  // Opens an existing file for reading. A missing file is "File not found".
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

  // Removes the name `path` (a symbolic link there goes itself, not what it
  // points to). A missing name is "File not found"; a folder is refused. On
  // Windows a read-only file is deleted too, as unlink deletes it: the
  // attribute is cleared first and given back when the delete fails.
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
  // record), hidden, read-only, what else of `plain` must survive, and
  // `notes`. Throws kNotSupported where the mark cannot be held.
  virtual void SetLocked(ReadableFile& plain, WritableFile& work, const LockNotes& notes) = 0;

  // The notes kept with a locked file; none where its mark keeps none (an
  // older mark, or a platform without a hidden list).
  virtual LockNotes NotesOf(ReadableFile& locked) = 0;

  // Gives the working file that will replace `locked` the plain state that
  // unlocking gives back: no mark, not hidden, writable.
  virtual void SetUnlocked(ReadableFile& locked, WritableFile& work) = 0;

  // Gives the working file that will replace the locked file `locked` (its
  // bytes sealed now, not shifted) the same locked state: the mark with the
  // record unlocking gives back, now holding `notes`' seal, hidden,
  // read-only, its access and times. Refused (Refusal) where the mark holds
  // no record to keep.
  virtual void KeepLocked(ReadableFile& locked, WritableFile& work, const LockNotes& notes) = 0;

  // Gives the working file that will replace `original` the same access
  // (and what else must survive a rewrite) as `original`.
  virtual void KeepAttributes(ReadableFile& original, WritableFile& work) = 0;

  // Gives the working file, still empty, the file flags of `original` that
  // must be set before any byte is written (POSIX: the chattr flags a user
  // may set, copy-on-write among them), read back to be sure. A flag its
  // file system does not keep is refused (Refusal) before anything
  // changed. Fallback: a platform without such flags has none to keep.
  virtual void KeepFlags(ReadableFile& original, WritableFile& work);

  // Whether the open file bears the platform's hidden attribute (POSIX: the
  // hidden bit of "user.DOSATTRIB", where Wine and Samba keep it; a file
  // system without user xattrs holds none). Only telling apart the files an
  // older program locked, which bear no mark, needs it.
  virtual bool IsHidden(ReadableFile& file) = 0;

  // The name of the per-folder list of hidden names that file managers read
  // (".hidden" on POSIX desktops), or "" where hidden is a real attribute.
  virtual std::string HiddenListName() const = 0;

  // ---- Many processes on one store, and files under our feet
  //
  // Each of these has a fallback built on the calls above (env.cc), which a
  // platform replaces where it can do better.

  // Takes the store in `dir` for this process alone (POSIX: flock on `dir`
  // itself and on its parent, so that neither removing a file nor moving the
  // folder lets a second process in), waiting for another process to let go when `wait`.
  // Returns null only without `wait`, when another process holds it. REQUIRES:
  // `dir` exists. Fallback: a lock that keeps no other process out.
  virtual std::unique_ptr<StoreLock> LockStore(const std::string& dir, bool wait);

  // `name` made absolute against the working folder; an absolute name and ""
  // come back as they are. Fallback: std::filesystem::absolute.
  virtual std::string AbsoluteName(const std::string& name);

  // Opens a folder ("" is the working folder) to work in by names relative
  // to it. A missing folder is "File not found"; a file is "Path not found".
  virtual std::unique_ptr<Folder> OpenFolder(const std::string& dir);

  // OpenFolder for a path read from a file that may be spoilt: `dir` must be
  // absolute, hold no "." or ".." step, and no step may be a link (a link,
  // such a step or a relative path is "File not found", as is a missing
  // folder). Fallback: each step looked at before OpenFolder.
  virtual std::unique_ptr<Folder> OpenFolderStrictly(const std::string& dir);

  // Names in an open folder, "." and ".." left out. Fallback: ListDir.
  virtual std::vector<std::string> ListIn(Folder& folder);

  // Describes `name` in `folder` without following a link there. Returns
  // false when nothing has that name.
  virtual bool StatIn(Folder& folder, const std::string& name, FileInfo* info);

  // Looks `names` (plain names, none holding a separator) up in the folder
  // `dir` ("" is the working folder) by reading its entries once, instead of
  // one existence test per name, matching a name to an entry by the folder's
  // own rule (POSIX: the exact bytes; Windows: case-insensitive, as NTFS and
  // FAT find names). Returns one kind per name, in order: its entry's kind as
  // the listing tells it, without following a link (kSymlink), or kOther where
  // no entry matched or the listing does not say. kOther settles nothing: the
  // caller asks Stat for those names, since some file systems find names by
  // rules no listing shows (short names, case-folding folders). Stops reading,
  // leaving kOther for the names not yet met, after `mostEntries` entries.
  // Throws when the folder cannot be opened or read. Fallback: kOther for
  // every name, without reading.
  virtual std::vector<FileKind> KindsInFolder(const std::string& dir,
                                              const std::vector<std::string_view>& names,
                                              size_t mostEntries);

  // The stamp of the folder `dir` ("" is the working folder), links on the
  // way followed as a read of it follows them; nothing where it is no folder
  // or cannot be looked up, and where its file system is not known to keep
  // those times faithfully (a network share, a file system in user space).
  // Fallback: nothing, so that every check reads the folder.
  virtual std::optional<FolderStamp> StampOfFolder(const std::string& dir);

  // CreateUnique in an open folder; *name gets the new file's name alone.
  virtual std::unique_ptr<WritableFile> CreateUniqueIn(Folder& folder, const std::string& prefix,
                                                       const std::string& suffix,
                                                       NewFileAccess access, std::string* name);

  // Puts `work` in the place of `target` in one atomic step, both in
  // `folder`. With `expected` (the file that was read, still open, with the
  // guard of RefuseIfOpenForWriting held), the name `target` must still be
  // that very file, unchanged since it was opened (size, times, links, owner,
  // mode; no writer since the guard was taken), at the moment of the swap
  // (POSIX: exchanged, the file swapped out checked, and exchanged back if it
  // is another or changed); otherwise it fails with kind kBusy (number 32)
  // and nothing is lost. `expected` may be closed by the call (Windows, where
  // our own open would refuse the swap); the caller only drops it after.
  // Without `expected`, `target` need not exist. Returns true when the name
  // `work` is gone, false when the file swapped out stands under it now, for
  // the caller to remove. Fallback: the checks just before RenameFile.
  virtual bool ReplaceIn(Folder& folder, const std::string& work, const std::string& target,
                         ReadableFile* expected);

  // Removes `name` from `folder`.
  virtual void RemoveIn(Folder& folder, const std::string& name);

  // SyncDir for an open folder.
  virtual void SyncFolder(Folder& folder);

  // Refuses, with kind kBusy (number 32, the sharing violation), a file that
  // another program holds open for writing, and from then on, until `file`
  // is closed, keeps watch for a writer (POSIX: a read lease held, which a
  // later open for writing breaks; ReplaceIn treats the break as a change).
  // Where the platform cannot tell (POSIX: leases refused), it lets the file
  // pass. REQUIRES: this process holds the file open for reading only.
  // Fallback: lets every file pass (Windows refuses such a file when it is
  // opened, and keeps every writer out while it stays open).
  virtual void RefuseIfOpenForWriting(ReadableFile& file);

  // The open file as it is now (Info() tells how it was when opened), so that
  // a copy can see whether the file changed under it. Fallback: Info().
  virtual FileInfo InfoNow(ReadableFile& file);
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
  void SetLocked(ReadableFile& plain, WritableFile& work, const LockNotes& notes) override {
    target_->SetLocked(plain, work, notes);
  }
  LockNotes NotesOf(ReadableFile& locked) override { return target_->NotesOf(locked); }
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
  std::string HiddenListName() const override { return target_->HiddenListName(); }
  std::unique_ptr<StoreLock> LockStore(const std::string& dir, bool wait) override {
    return target_->LockStore(dir, wait);
  }
  std::string AbsoluteName(const std::string& name) override { return target_->AbsoluteName(name); }
  std::unique_ptr<Folder> OpenFolder(const std::string& dir) override {
    return target_->OpenFolder(dir);
  }
  std::unique_ptr<Folder> OpenFolderStrictly(const std::string& dir) override {
    return target_->OpenFolderStrictly(dir);
  }
  std::vector<std::string> ListIn(Folder& folder) override { return target_->ListIn(folder); }
  bool StatIn(Folder& folder, const std::string& name, FileInfo* info) override {
    return target_->StatIn(folder, name, info);
  }
  std::vector<FileKind> KindsInFolder(const std::string& dir,
                                      const std::vector<std::string_view>& names,
                                      size_t mostEntries) override {
    return target_->KindsInFolder(dir, names, mostEntries);
  }
  std::optional<FolderStamp> StampOfFolder(const std::string& dir) override {
    return target_->StampOfFolder(dir);
  }
  std::unique_ptr<WritableFile> CreateUniqueIn(Folder& folder, const std::string& prefix,
                                               const std::string& suffix, NewFileAccess access,
                                               std::string* name) override {
    return target_->CreateUniqueIn(folder, prefix, suffix, access, name);
  }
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
  Env* target_;
};

}  // namespace tresoria

#endif  // TRESORIA_STORE_PLATFORM_ENV_H_
