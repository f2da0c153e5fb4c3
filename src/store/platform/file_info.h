#ifndef TRESORIA_STORE_PLATFORM_FILE_INFO_H_
#define TRESORIA_STORE_PLATFORM_FILE_INFO_H_

#include <cstdint>

namespace tresoria {

// What the platform tells of a file or a folder: plain values, copied
// freely, the same on every platform.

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

// Which mounting of its volume a look was taken in. A folder's times are
// proof only while its volume stays mounted: a tool that writes the device
// while it is not can take entries out and leave the folder its identity and
// times. Zero where the platform has no such proof: a look without one
// proves nothing beyond the run that took it.
struct Mounting {
  uint64_t mount = 0;  // the mount itself, within the boot
  uint64_t boot = 0;   // a digest of the boot's own identity
  // Whether the platform gave a mounting at all.
  bool Known() const { return boot != 0; }
  bool operator==(const Mounting&) const = default;
};

// Which folder a path names and when its entries last changed: where the
// file system changes those times with every entry added, removed or
// renamed, an equal stamp later, in the same mounting, says the folder holds
// the entries it held.
struct FolderStamp {
  FileId id;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  Mounting mounting;
  bool operator==(const FolderStamp&) const = default;
};

// Who may read a file the store creates.
enum class NewFileAccess {
  kOwnerOnly,  // the store's own files: no other account reads them
  kDefault,    // what the user's files get (POSIX: 0666 less the umask)
};

}  // namespace tresoria

#endif  // TRESORIA_STORE_PLATFORM_FILE_INFO_H_
