#ifndef TRESORIA_STORE_PLATFORM_POSIX_POSIX_MARK_H_
#define TRESORIA_STORE_PLATFORM_POSIX_POSIX_MARK_H_

#include <sys/types.h>
#include <time.h>

#include <optional>
#include <string>
#include <string_view>

#include "store/platform/lock_notes.h"

namespace tresoria {

// What unlocking gives back, kept in the value of the vault's mark as one
// line of text: "2 mode=0640 uid=1000 gid=1000 atime=SEC.NSEC mtime=SEC.NSEC",
// then " dos=HEX" when the file had DOS attributes of its own (from a file
// server, say), which the locked state's own value stands over meanwhile,
// " hidden=theirs" when its ".hidden" line was the user's before, and
// " seal=" and the vault's token (LockNotes) when its bytes are sealed, not
// shifted.
// A mark of the first form ("1") carries no record.
struct MarkRecord {
  mode_t mode = 0;  // the permission bits, set-id bits included
  uid_t uid = 0;    // the owner and group the set-id bits belonged to
  gid_t gid = 0;
  struct timespec atime {};
  struct timespec mtime {};
  std::optional<std::string> dosAttrib;    // the file's own user.DOSATTRIB value
  bool hiddenLineTheirs = false;           // see LockNotes
  std::optional<std::string> sealToken{};  // see LockNotes
};

// The longest DOS attribute value a record keeps (a file server's is under
// a hundred bytes), and so the longest record.
inline constexpr size_t kMaxDosAttrib = 1024;
inline constexpr size_t kMaxMarkRecord = 1024 + 2 * kMaxDosAttrib;

std::string FormatMarkRecord(const MarkRecord& record);

// The record in a mark's value; nullopt for the first form and for anything
// garbled, unknown or out of range, so that a hostile mark gets no more
// than the old rule gives.
std::optional<MarkRecord> ParseMarkRecord(std::string_view value);

// The mark itself: a user extended attribute, which a rename carries along
// with the content, holding the record. A sealed file's mark goes by a name
// of its own, which releases from before sealing do not read: they took any
// file bearing the first name for a shifted one, and would shift a sealed
// file's bytes and drop its seal. Both names are read; a seal made before
// stands under the first.
inline constexpr char kMarkXattr[] = "user.tresoria.locked";
inline constexpr char kSealedMarkXattr[] = "user.tresoria.sealed";

// The value of xattr `name` of the open file (`path` names it in errors),
// nullopt when it has none; a value longer than `max` reads as none too, and
// sets *tooLong when given. Bounded, so that a hostile value costs no more
// than `max`.
std::optional<std::string> XattrOf(int fd, const char* name, size_t max, const std::string& path,
                                   bool* tooLong = nullptr);

// Whether the open file bears the mark, whatever its value.
bool HasMark(int fd, const std::string& path);
// The record of the mark the open file bears, where it holds a valid one.
// *sealed, when given, tells whether the mark names a seal, readable or not.
std::optional<MarkRecord> RecordOf(int fd, const std::string& path, bool* sealed = nullptr);
// Gives the open file the mark with `record`, and reads it back: some file
// systems take the call and drop the value. Throws NoRoomForAttributes()
// where the file's room for attributes is full.
void WriteMark(int fd, const MarkRecord& record, const std::string& path);

}  // namespace tresoria

#endif  // TRESORIA_STORE_PLATFORM_POSIX_POSIX_MARK_H_
