// The locked state on an open file: the mark and its record, the DOS
// attributes Wine and Samba read, the mode and the times; and the lease
// that tells whether another program has the file open for writing.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdlib>
#include <string_view>

#include "store/platform/posix/posix_env.h"
#include "store/platform/posix/posix_error.h"
#include "store/platform/posix/posix_file.h"
#include "store/platform/posix/posix_flags.h"
#include "store/platform/posix/posix_mark.h"
#include "store/platform/posix/posix_metadata.h"
#include "store/platform/posix/posix_swap.h"

namespace tresoria {

using namespace posix;

namespace {

const char kDosAttribXattr[] = "user.DOSATTRIB";
const char kDosHiddenReadOnly[] = "0x3";

// The attributes that say "locked": set anew when locking, never carried.
bool IsMarkXattr(std::string_view name) { return name == kMarkXattr || name == kSealedMarkXattr; }
bool IsLockedStateXattr(std::string_view name) {
  return IsMarkXattr(name) || name == kDosAttribXattr;
}
bool CarryEvery(std::string_view) { return false; }

void SetTimes(int fd, const struct timespec& atime, const struct timespec& mtime,
              const std::string& path) {
  const struct timespec times[2] = {atime, mtime};
  if (::futimens(fd, times) != 0) throw PosixError(path, errno);
}

void SetDosAttrib(int fd, std::string_view value, const std::string& path) {
  if (::fsetxattr(fd, kDosAttribXattr, value.data(), value.size(), 0) != 0) {
    const int err = errno;
    if (err == ENOSPC || err == E2BIG) throw NoRoomForAttributes();
    throw PosixError(path, err);
  }
}

// The record a lock keeps for the plain file as it was opened.
MarkRecord LockRecord(ReadableFile& plain, const LockNotes& notes) {
  const struct stat st = OpenedStat(plain);
  MarkRecord record{st.st_mode & 07777, st.st_uid, st.st_gid, st.st_atim,
                    st.st_mtim,         {},        false,     notes.sealToken};
  record.hiddenLineTheirs = notes.hiddenLineTheirs;
  // DOS attributes of the file's own wait in the record, under the locked
  // state's value; one too long to keep is not overwritten and lost.
  bool tooLong = false;
  record.dosAttrib = XattrOf(Fd(plain), kDosAttribXattr, kMaxDosAttrib, PathOf(plain), &tooLong);
  if (tooLong) {
    throw Refusal("This file's DOS attributes (user.DOSATTRIB) are too long for the Vault to keep");
  }
  return record;
}

// A seal's tag covers the restore record it was made over: any other would
// open to a file given back otherwise than it went in.
void RefuseOtherRestore(const MarkRecord& record, const LockNotes& notes) {
  if (notes.sealToken && !notes.restore.empty() && RestoreText(record) != notes.restore) {
    throw Refusal("This file changed while it was sealed: it is left as it was");
  }
}

}  // namespace

bool PosixEnv::IsMarked(ReadableFile& file) { return HasMark(Fd(file), PathOf(file)); }

// The owner goes first (a change of owner drops a file's capabilities, which
// the xattrs then bring back), the xattrs before the mode (changing them needs
// the write access that the mode takes away), the times last.
void PosixEnv::SetLocked(ReadableFile& plain, WritableFile& work, const LockNotes& notes) {
  const int fd = Fd(work);
  const std::string path = PathOf(work);
  const struct stat st = OpenedStat(plain);
  KeepOwner(fd, st, path);
  CopyXattrs(Fd(plain), PathOf(plain), fd, path, IsLockedStateXattr);
  const MarkRecord record = LockRecord(plain, notes);
  RefuseOtherRestore(record, notes);
  WriteMark(fd, record, path);
  SetDosAttrib(fd, kDosHiddenReadOnly, path);
  // The set-id bits wait in the record: scrambled bytes are no program.
  SetModeOf(fd, st.st_mode & ~(kWriteBits | kSetIdBits) & 07777, path);
  // Its content changed now, so the modification time stays the lock's.
  SetTimes(fd, st.st_atim, {0, UTIME_OMIT}, path);
}

LockNotes PosixEnv::NotesOf(ReadableFile& locked) {
  bool sealed = false;
  const std::optional<MarkRecord> record = RecordOf(Fd(locked), PathOf(locked), &sealed);
  LockNotes notes;
  if (record) {
    notes.hiddenLineTheirs = record->hiddenLineTheirs;
    notes.sealToken = record->sealToken;
    notes.restore = RestoreText(*record);
  }
  notes.sealUnreadable = sealed && !notes.sealToken;
  return notes;
}

std::string PosixEnv::RestoreRecordOf(ReadableFile& plain, const LockNotes& notes) {
  return RestoreText(LockRecord(plain, notes));
}

void PosixEnv::SetUnlocked(ReadableFile& locked, WritableFile& work) {
  const int fd = Fd(work);
  const std::string path = PathOf(work);
  const struct stat st = OpenedStat(locked);
  KeepOwner(fd, st, path);
  CopyXattrs(Fd(locked), PathOf(locked), fd, path, IsLockedStateXattr);
  const std::optional<MarkRecord> record = RecordOf(Fd(locked), PathOf(locked));
  if (!record) {
    // A mark without a record (or a garbled one): write access given back as
    // Wine's "attrib -r" does, a write bit for each read bit, less the umask.
    const mode_t mode = st.st_mode & 07777 & ~kSetIdBits;
    SetModeOf(fd, mode | (((mode & kReadBits) >> 1) & ~static_cast<mode_t>(umask_)), path);
    return;
  }
  mode_t mode = record->mode;
  // Set-id bits only with the owner and group they belonged to, as cp does.
  if (st.st_uid != record->uid || st.st_gid != record->gid) mode &= ~kSetIdBits;
  if (record->dosAttrib) SetDosAttrib(fd, *record->dosAttrib, path);
  SetModeOf(fd, mode, path);
  SetTimes(fd, record->atime, record->mtime, path);
}

void PosixEnv::KeepLocked(ReadableFile& locked, WritableFile& work, const LockNotes& notes) {
  const int fd = Fd(work);
  const std::string path = PathOf(work);
  const struct stat st = OpenedStat(locked);
  std::optional<MarkRecord> record = RecordOf(Fd(locked), PathOf(locked));
  if (!record) {
    throw Refusal("This file's mark keeps no record of the file it was: it stays as it is");
  }
  KeepOwner(fd, st, path);
  // The locked state's DOS attributes come along with the rest.
  CopyXattrs(Fd(locked), PathOf(locked), fd, path, IsMarkXattr);
  record->sealToken = notes.sealToken;
  record->hiddenLineTheirs = notes.hiddenLineTheirs;
  RefuseOtherRestore(*record, notes);
  WriteMark(fd, *record, path);
  SetModeOf(fd, st.st_mode & 07777, path);
  SetTimes(fd, st.st_atim, st.st_mtim, path);
}

void PosixEnv::KeepAttributes(ReadableFile& original, WritableFile& work) {
  const int fd = Fd(work);
  const std::string path = PathOf(work);
  const struct stat st = OpenedStat(original);
  KeepOwner(fd, st, path);
  CopyXattrs(Fd(original), PathOf(original), fd, path, CarryEvery);
  SetModeOf(fd, st.st_mode & 07777, path);
}

void PosixEnv::KeepFlags(ReadableFile& original, WritableFile& work) {
  KeepFileFlags(Fd(original), PathOf(original), Fd(work), PathOf(work));
}

bool PosixEnv::IsHidden(ReadableFile& file) {
  // The text form Wine writes and reads: "0x" and the attributes in hex.
  char value[32];
  const ssize_t got = ::fgetxattr(Fd(file), kDosAttribXattr, value, sizeof value - 1);
  if (got < 0) {
    // No such attribute, or no room for one on this file system: not hidden.
    if (errno == ENODATA || errno == ENOTSUP || errno == ERANGE) return false;
    throw PosixError(PathOf(file), errno);
  }
  value[got] = '\0';
  if (got < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return false;
  constexpr unsigned long kHidden = 0x2;
  return (std::strtoul(value + 2, nullptr, 16) & kHidden) != 0;
}

std::string PosixEnv::HiddenListName() const { return ".hidden"; }

void PosixEnv::RefuseIfOpenForWriting(ReadableFile& file) {
  bool leased = false;
  if (!TakeReadLease(Fd(file), &leased)) ThrowBusy(PathOf(file));
  // Kept to the swap, which reads a break of it as a change.
  if (auto* ours = dynamic_cast<PosixReadableFile*>(&file)) ours->set_leased(leased);
}

}  // namespace tresoria
