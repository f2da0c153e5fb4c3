#ifndef TRESORIA_STORE_PLATFORM_ENV_H_
#define TRESORIA_STORE_PLATFORM_ENV_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/platform/file_info.h"
#include "store/platform/lock_notes.h"
#include "store/platform/open_files.h"

namespace tresoria {

// The platform primitives the store touches the disk through. The store
// never calls the operating system directly, so a test can stand a failing
// wrapper in between (EnvWrapper, store/platform/env_wrapper.h). Two
// implementations: PosixEnv (posix/) and Win32Env (win32/); where a method
// below has a fallback in env.cc, Win32Env takes it unless it says so.
//
// Errors: every call that fails throws IoError (store/base/io_error.h)
// carrying the file name and a kind, or Refusal where it says so; none
// reports failure through its return value unless it says so. Only the
// implementations read errno or GetLastError, and each maps them in one
// place (posix_error, win32_error).
//
// Threads: every call is made by one thread at a time, with three
// exceptions, marked "Any thread" below: the start-up's read ahead
// (ReadIndexAhead, store/index/vault_index.h) makes OpenForReading (then
// Read, Info, Close and the destructor of the file it got), StampOfFolder
// and KindsInFolder on a thread of its own, while the main thread makes any
// call at all. An implementation must take those three beside any other
// call; no other two calls may run at once. The objects an Env returns stay
// with the thread that got them.
//  - PosixEnv can: after its construction it keeps only the process's
//    credentials, read once under a lock (posix_metadata.cc); each file
//    object holds a descriptor of its own.
//  - Win32Env keeps nothing that changes. The Windows program begins no
//    read ahead, as an open there keeps another window from replacing the
//    index.
//  - Relative paths go by the process's working folder, which only the main
//    thread changes (Browse), and never while the read ahead runs.
//  - A wrapper must be as safe. One that counts or fails calls in plain
//    members is not (FaultEnv, tests/support/fault_env.h): no read ahead may
//    run beside it. Nor is IdMarks, the tests' stand-in for the Windows
//    mark, a plain map that only the mark calls reach. One that counts only
//    the main thread's calls, in atomics, is (the index tests' wrappers).

// The number a file that another program is writing, or that changed while
// it was copied, is refused with ("I/O error 32", the sharing violation).
constexpr int kSharingViolationNumber = 32;

class Env {
 public:
  Env() = default;
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;
  virtual ~Env() = default;

  // The platform's implementation, one per process, made at the first call.
  // POSIX reads the umask then, by setting it for a moment. REQUIRES: first
  // called before a second thread creates files.
  static Env* Default();

  // ---- Names and folders

  // Describes what `path` names, following a symbolic link there when
  // `follow`, and returns true. Returns false when nothing is there: "no
  // such file" only, and "" (POSIX: also a folder missing on the way;
  // Windows: also a name no file can bear, "a*b", or bytes that are not
  // UTF-8). Any other failure throws: Windows throws "Invalid filename" (3)
  // for a folder missing on the way, and both do for a file on the way.
  virtual bool Stat(const std::string& path, FileInfo* info, bool follow) = 0;

  // Creates the directory `path`; with kOwnerOnly no other account may list
  // or enter it (POSIX: 0700, else 0755 less the umask; Windows: a
  // protected access list of the user alone, else the one inherited).
  // Throws where it exists already. REQUIRES: its parent exists.
  virtual void CreateDir(const std::string& path, NewFileAccess access) = 0;

  // Takes every other account's access to the directory away, if it has any
  // (POSIX: 0700 where any group or other bit is set; Windows: the access
  // list replaced by the user's alone, which Wine ignores).
  virtual void MakeOwnerOnly(const std::string& dir) = 0;

  // Names in `dir`, "." and ".." left out, in no order; links followed to
  // the folder. Windows: "" lists the working folder, and names come as
  // UTF-8; POSIX: "" is "File not found".
  virtual std::vector<std::string> ListDir(const std::string& dir) = 0;

  // ---- Files
  //
  // The three opens below never wait: POSIX refuses a FIFO, device or socket
  // at `path` with "Not a regular file" (kind kOther) at once, so a spoilt
  // store file cannot hang the program; Windows file systems hold none.
  // POSIX OpenForReading and CreateOrTruncate do not follow a symbolic link
  // at `path` itself (links in the folders on the way are followed): it is
  // refused the same way; Windows follows it. A folder at `path` is refused
  // by all three with "File access denied" (number 5), the message Windows
  // gives for a folder opened as a file.

  // Opens an existing file for reading from its start. A missing file is
  // "File not found". POSIX leaves the access time as it was where the file
  // is ours. Windows shares reading only: a file another program holds open
  // for writing is "I/O error 32", and while ours is open no one writes to,
  // renames or removes it. Any thread.
  virtual std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) = 0;

  // Opens an existing file for reading with write access asked for as well,
  // a link at `path` followed; only the refusals are wanted of the write
  // access. A read-only file is refused with "File access denied" whoever
  // asks, root included, as a read-only file refuses every writer. Windows
  // shares reading only, as OpenForReading does.
  virtual std::unique_ptr<ReadableFile> OpenForReadWrite(const std::string& path) = 0;

  // Creates `path` as one of the store's own files (kOwnerOnly), or
  // truncates it if it exists and takes every other account's access away.
  // An existing read-only file is refused with "File access denied" before
  // it loses anything. POSIX also refuses one with a second name, or of
  // another account ("Store file has another name or owner"); Windows also
  // refuses a hidden or system file, as Windows does and Wine does not.
  virtual std::unique_ptr<WritableFile> CreateOrTruncate(const std::string& path) = 0;

  // Creates a new file in `dir` that did not exist before, named prefix +
  // random + suffix, open for writing, and stores its path (`dir` joined
  // with the name) in *path. kOwnerOnly lets no other account read it;
  // kDefault gives it what a user's new file gets (POSIX: 0666 less the
  // umask, and no access list inherited from the folder, whatever the
  // access). A name taken is tried again, up to 100 times.
  virtual std::unique_ptr<WritableFile> CreateUnique(const std::string& dir,
                                                     const std::string& prefix,
                                                     const std::string& suffix,
                                                     NewFileAccess access, std::string* path) = 0;

  // Removes the name `path` (a symbolic link there goes itself, not what it
  // points to). A missing name is "File not found"; a folder is refused. On
  // Windows a read-only file is deleted too, as unlink deletes it: the
  // attribute is cleared first and given back when the delete fails; a file
  // open elsewhere without sharing its deletion is refused, where POSIX
  // removes it.
  virtual void RemoveFile(const std::string& path) = 0;

  // Renames `from` to `to` in one atomic step, replacing `to` if it exists;
  // a failure is told under `to`. Windows clears a read-only `to` first, as
  // Windows refuses to replace one, and gives it back when the rename fails.
  virtual void RenameFile(const std::string& from, const std::string& to) = 0;

  // Makes the directory's entries (a rename into it, say) durable; "" is the
  // working folder. A file system that cannot sync a folder passes.
  virtual void SyncDir(const std::string& dir) = 0;

  // ---- What a file in the vault is, beside its bytes
  //
  // Locked means: bears the vault's mark (the one record that its bytes are
  // scrambled), hidden and read-only (posix_env.h and win32_mark.h say how).
  // These calls work on open files, so the name cannot be swapped between a
  // check and its use. REQUIRES for each: its files come from this Env (or
  // from a wrapper of it, which hands over its target's), and are open.

  // Whether the open file bears the vault's mark, whatever its value.
  // Throws kNotSupported where its volume cannot hold the mark (POSIX: no
  // user xattrs; Windows: no named streams).
  virtual bool IsMarked(ReadableFile& file) = 0;

  // Gives the working file that will replace `plain` the locked state: the
  // mark with its record of what unlocking gives back, and `notes` (read
  // back, since the rename that follows makes it the file's only record),
  // hidden, read-only, what else of `plain` must survive (its owner,
  // extended attributes and access list). Throws kNotSupported where the
  // mark cannot be held, and Refusal for what cannot be kept (POSIX: DOS
  // attributes of over 1 KiB, capabilities we may not set again). Windows
  // keeps no hiddenLineTheirs: it has no hidden list. The seal token goes
  // in as it is given (lock_notes.h). REQUIRES: every byte of `work`
  // written (POSIX keeps the modification time of the lock).
  virtual void SetLocked(ReadableFile& plain, WritableFile& work, const LockNotes& notes) = 0;

  // The notes kept with a locked file, its seal token as it stands in the
  // mark, unread; no token and no hidden line where the mark keeps no
  // record (an older mark, a garbled one) or no mark is there.
  // sealUnreadable where the mark names a seal but no token can be taken
  // from it (POSIX: a record that does not parse; Windows: one that is not
  // exactly ours before the seal, or an empty token). Throws as IsMarked.
  virtual LockNotes NotesOf(ReadableFile& locked) = 0;

  // The record SetLocked would keep for `plain` as it is now, given `notes`,
  // without a seal (LockNotes::restore): a seal's tag covers it, so it is
  // asked for before the first byte is sealed. Throws as SetLocked.
  virtual std::string RestoreRecordOf(ReadableFile& plain, const LockNotes& notes) = 0;

  // Gives the working file that will replace `locked` the plain state that
  // unlocking gives back: no mark, not hidden, writable, and what the record
  // kept (POSIX: mode, its DOS attributes, atime and mtime, set-id bits only
  // with their owner and group; Windows: attributes, creation and write
  // times). A mark without a record gives write access to whoever may read
  // (POSIX, less the umask) and today's times. REQUIRES: as SetLocked.
  virtual void SetUnlocked(ReadableFile& locked, WritableFile& work) = 0;

  // Gives the working file that will replace the locked file `locked` (its
  // bytes sealed now, not shifted) the same locked state: the mark with the
  // record unlocking gives back, now holding `notes`' seal token (POSIX: and
  // its hiddenLineTheirs), hidden, read-only, its access and times. Refused
  // (Refusal) where the mark holds no record to keep. REQUIRES: as SetLocked.
  virtual void KeepLocked(ReadableFile& locked, WritableFile& work, const LockNotes& notes) = 0;

  // Gives the working file that will replace `original` the same access
  // (and what else must survive a rewrite: POSIX: owner, mode and every
  // extended attribute; Windows: access list and attributes) as `original`.
  virtual void KeepAttributes(ReadableFile& original, WritableFile& work) = 0;

  // Gives the working file, still empty, the file flags of `original` that
  // must be set before any byte is written (POSIX: the chattr flags a user
  // may set, copy-on-write among them), read back to be sure. A flag its
  // file system does not keep is refused (Refusal) before anything
  // changed. Fallback (Windows): a platform without such flags has none to
  // keep. REQUIRES: nothing written to `work` yet.
  virtual void KeepFlags(ReadableFile& original, WritableFile& work);

  // Whether the open file bears the platform's hidden attribute (POSIX: the
  // hidden bit of "user.DOSATTRIB", where Wine and Samba keep it; a file
  // system without user xattrs holds none). Only telling apart the files an
  // older program locked, which bear no mark, needs it.
  virtual bool IsHidden(ReadableFile& file) = 0;

  // The name of the per-folder list of hidden names that file managers read
  // (POSIX: ".hidden"), or "" where hidden is a real attribute (Windows).
  // Never fails.
  virtual std::string HiddenListName() const = 0;

  // ---- Many processes on one store, and files under our feet
  //
  // Each of these has a fallback built on the calls above (env.cc), which a
  // platform replaces where it can do better.

  // Takes the store in `dir` for this process alone (POSIX: flock on `dir`
  // itself and on its parent, so that neither removing a file nor moving the
  // folder lets a second process in; Windows: a byte-range lock on ".lock"
  // in `dir`, made where missing and left there), waiting for another
  // process to let go when `wait`. Returns null only without `wait`, when
  // another process holds it. REQUIRES: `dir` exists, and this process does
  // not hold it already: both locks count an open, not a process, so a
  // second one waits for the first (StoreGuard, store/hold/context.h, holds
  // one per process and counts). Fallback: a lock that keeps no one out.
  virtual std::unique_ptr<StoreLock> LockStore(const std::string& dir, bool wait);

  // Holds the file `path` (made for its owner alone where missing) without
  // waiting: `alone` for this process only, else shared with every other
  // process holding it shared. Returns null when it cannot be had now (alone:
  // another holds it at all; shared: another holds it alone). Released when
  // the object is destroyed. POSIX: flock, a link or anything but a regular
  // file at `path` refused; Windows: a range lock. Fallback: a hold that keeps
  // no one out.
  virtual std::unique_ptr<StoreLock> MarkFile(const std::string& path, bool alone);

  // `name` made absolute against the working folder, its "." and ".."
  // resolved as the system resolves them (POSIX: ".." after a link is the
  // target's parent); an absolute name with nothing to resolve, and "", come
  // back as they are. Throws where the working folder cannot be told.
  // Windows: by GetFullPathNameW, a name with its drive and root by its
  // letters alone. Fallback: std::filesystem::absolute, dots resolved by
  // letters.
  virtual std::string AbsoluteName(const std::string& name);

  // Opens a folder ("" is the working folder) to work in by names relative
  // to it, links followed (at `dir` too). A missing folder is "File not found";
  // a file is "Invalid filename" (3). POSIX holds it open; the fallback
  // (Windows) only notes its identity, and works by its path later.
  virtual std::unique_ptr<Folder> OpenFolder(const std::string& dir);

  // OpenFolder for a path read from a file that may be spoilt: `dir` must be
  // absolute, hold no "." or ".." step, and no step may be a link (a link,
  // such a step or a relative path is "File not found", as is a missing
  // folder or a file on the way). Fallback (Windows): each step looked at
  // before OpenFolder, so a step swapped for a link in between is not seen,
  // where POSIX opens step by step.
  virtual std::unique_ptr<Folder> OpenFolderStrictly(const std::string& dir);

  // Names in an open folder, "." and ".." left out. Fallback: ListDir.
  virtual std::vector<std::string> ListIn(Folder& folder);

  // Describes `name` in `folder` without following a link there. Returns
  // false when nothing has that name. Fallback: Stat of the joined path.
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
  // Throws when the folder cannot be opened or read. Windows reads no "\\?\"
  // or "\\.\" name. Fallback: kOther for every name, without reading. Any
  // thread.
  virtual std::vector<FileKind> KindsInFolder(const std::string& dir,
                                              const std::vector<std::string_view>& names,
                                              size_t mostEntries);

  // The stamp of the folder `dir` ("" is the working folder), links on the
  // way followed as a read of it follows them; nothing where it is no folder
  // or cannot be looked up, and where its file system is not known to keep
  // those times faithfully (POSIX: other than ext2/3/4, xfs, btrfs, tmpfs,
  // f2fs; Windows: other than a local NTFS or ReFS). Its mounting is set
  // only where the platform can tell one mounting of the volume from the
  // next (POSIX: the mount's identity from statx and the boot's; Windows:
  // the volume the system runs from, within one boot). Never throws.
  // Fallback: nothing, so that every check reads the folder. Any thread.
  virtual std::optional<FolderStamp> StampOfFolder(const std::string& dir);

  // CreateUnique in an open folder; *name gets the new file's name alone.
  virtual std::unique_ptr<WritableFile> CreateUniqueIn(Folder& folder, const std::string& prefix,
                                                       const std::string& suffix,
                                                       NewFileAccess access, std::string* name);

  // A working file in `folder` that no name reaches until NameUniqueIn
  // gives it one: a kill before then leaves nothing of it anywhere (POSIX:
  // O_TMPFILE, where the file system makes such files and /proc can name
  // them again). Born with `access` as CreateUniqueIn's are; *id gets the
  // identity its name will reach. Null where the platform or the folder's
  // file system has none, for the caller to make a named one. Fallback:
  // null.
  virtual std::unique_ptr<WritableFile> CreateUnnamedIn(Folder& folder, NewFileAccess access,
                                                        FileId* id);

  // Gives `file` (made by CreateUnnamedIn in `folder`, still open) a name
  // that no file in `folder` had: `prefix`, a random tag and `suffix`;
  // *name gets it. Fails with nothing named. Fallback: fails as not
  // supported, as no unnamed file was made.
  virtual void NameUniqueIn(Folder& folder, WritableFile& file, const std::string& prefix,
                            const std::string& suffix, std::string* name);

  // Puts `work` in the place of `target` in one atomic step, both in
  // `folder`. With `expected` (the file that was read, still open, with the
  // guard of RefuseIfOpenForWriting held), the name `target` must still be
  // that very file, unchanged since it was opened (size, times, links; POSIX
  // also owner, mode and no writer since the guard was taken), at the moment
  // of the swap (POSIX: exchanged, the file swapped out checked, and
  // exchanged back if it is another or changed; where the file system has
  // no exchange, moved aside, checked and our copy linked in); otherwise it
  // fails with kind kBusy (number 32) and nothing is lost. `expected` may be
  // closed by the call (the fallback, Windows, where our own open would
  // refuse the rename, checks just before it, leaving a moment between);
  // the caller only drops it after. Without `expected`, `target` need not
  // exist. Returns true when the name `work` is gone (the fallback always),
  // false when the file swapped out stands under it now (POSIX with
  // `expected`), for the caller to remove.
  virtual bool ReplaceIn(Folder& folder, const std::string& work, const std::string& target,
                         ReadableFile* expected);

  // Removes `name` from `folder`, as RemoveFile does. Fallback: RemoveFile.
  virtual void RemoveIn(Folder& folder, const std::string& name);

  // SyncDir for an open folder.
  virtual void SyncFolder(Folder& folder);

  // Refuses, with kind kBusy (number 32, the sharing violation), a file that
  // another program holds open for writing, and from then on, until `file`
  // is closed, keeps watch for a writer (POSIX: a read lease held, which a
  // later open for writing breaks; ReplaceIn treats the break as a change).
  // Where the platform cannot tell (POSIX: leases refused, as for another
  // account's file or on a file system without them), it lets the file
  // pass. REQUIRES: `file` was opened by OpenForReading. Fallback
  // (Windows): lets every file pass, since Windows refuses such a file when
  // it is opened and keeps every writer out while it stays open.
  virtual void RefuseIfOpenForWriting(ReadableFile& file);

  // The open file as it is now (Info() tells how it was when opened), so that
  // a copy can see whether the file changed under it. Fallback (Windows,
  // whose Info() asks the handle anew): Info().
  virtual FileInfo InfoNow(ReadableFile& file);
};

}  // namespace tresoria

#endif  // TRESORIA_STORE_PLATFORM_ENV_H_
