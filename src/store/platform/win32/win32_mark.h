#ifndef TRESORIA_STORE_PLATFORM_WIN32_WIN32_MARK_H_
#define TRESORIA_STORE_PLATFORM_WIN32_WIN32_MARK_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "store/platform/lock_notes.h"
#include "store/platform/win32/win32_files.h"

namespace tresoria {

// What unlocking gives back, kept in the mark as one line of text,
// "tresoria 1 <attributes in hex> <creation time> <last write time>": the
// attributes and times the plain file had (FILETIME ticks).
struct PlainRecord {
  unsigned long attrs = 0;
  int64_t created = 0;
  int64_t written = 0;
};

// A sealed file's record ends in " seal=" and the vault's token (LockNotes).
std::string EncodePlainRecord(const PlainRecord& r, const std::string* sealToken = nullptr);
// False for anything that is not a record of that form.
bool DecodePlainRecord(const std::string& text, PlainRecord* r);
// The seal token a record ends in; nullopt for none, for an empty one, and
// where what comes before it is not exactly a record of ours.
std::optional<std::string> SealTokenOfRecord(const std::string& text);

// Where the vault's mark lives. On NTFS it is a named stream of the file
// itself, which a rename carries along with the content. Wine has no named
// streams, so tests under Wine put a stand-in in its place.
class MarkStore {
 public:
  virtual ~MarkStore() = default;
  // The record the open file's mark holds, or nothing without a mark. Throws
  // IoError of kind kNotSupported where the volume cannot hold a mark.
  virtual std::optional<std::string> Read(Win32Handle file, const std::string& path) = 0;
  // Gives the open file a mark holding `record` and reads it back.
  virtual void Write(Win32Handle file, const std::string& path, const std::string& record) = 0;
};

// The mark's two names: a shifted file's, and a sealed file's, which
// releases from before sealing do not read (they took any file bearing the
// first for a shifted one). Both are read; a seal made before stands under
// the first.
enum class MarkName { kShifted, kSealed };

// The mark as the stream "<file>:tresoria.locked" or, sealed,
// "<file>:tresoria.sealed".
std::unique_ptr<MarkStore> StreamMarks();

}  // namespace tresoria

#endif  // TRESORIA_STORE_PLATFORM_WIN32_WIN32_MARK_H_
