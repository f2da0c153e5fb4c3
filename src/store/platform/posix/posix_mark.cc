/*
 * Reads and writes the mark record that a locked file keeps in an extended attribute.
 * FormatMarkRecord writes a MarkRecord as a version token followed by space-separated key=value
 * fields. ParseMarkRecord reads that text back strictly and refuses the whole record on any
 * unknown, repeated, malformed or missing required field. RecordOf chooses between the sealed and
 * the plain attribute name. WriteMark picks the name by whether a seal token is set and reads the
 * stored value back to confirm it. RestoreText is the same text with the seal token left out.
 */
#include "store/platform/posix/posix_mark.h"

#include <sys/xattr.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <limits>

#include "store/base/hex.h"
#include "store/platform/posix/posix_error.h"
#include "store/platform/posix/posix_metadata.h"

namespace tresoria {
namespace {

// Every record starts with this token, and ParseMarkRecord refuses any value that does not; each
// field after it must follow a single space.
constexpr std::string_view kVersion = "2";

// Pads the nanoseconds to nine digits, so {5, 42} gives "5.000000042". A negative tv_sec keeps its
// sign, e.g. "-3.000000000", which ParseTime accepts.
std::string Time(const struct timespec& t) {
  std::string nsec = std::to_string(t.tv_nsec);
  return std::to_string(t.tv_sec) + "." + std::string(9 - nsec.size(), '0') + nsec;
}

// A whole token as a number of `base`, within [0, max]; no sign, no spaces.
bool ParseUnsigned(std::string_view s, int base, uint64_t max, uint64_t* out) {
  // Twenty characters is the longest a uint64_t takes in decimal. from_chars accepts no sign or
  // leading space, and the end check refuses trailing characters, so "12a" fails rather than
  // reading 12.
  if (s.empty() || s.size() > 20) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out, base);
  return ec == std::errc() && end == s.data() + s.size() && *out <= max;
}

// "SEC.NSEC" with exactly nine digits after the point; SEC may be negative.
bool ParseTime(std::string_view s, struct timespec* t) {
  const size_t dot = s.find('.');
  // The point must be followed by exactly nine digits. For example, "-3.500000000" gives tv_sec -3
  // and tv_nsec 500000000, while an empty seconds part such as ".000000000" fails in
  // ParseUnsigned.
  if (dot == std::string_view::npos || s.size() - dot - 1 != 9) return false;
  std::string_view sec = s.substr(0, dot);
  const bool negative = !sec.empty() && sec[0] == '-';
  if (negative) sec.remove_prefix(1);
  uint64_t secs, nsecs;
  if (!ParseUnsigned(sec, 10, std::numeric_limits<int64_t>::max(), &secs) ||
      !ParseUnsigned(s.substr(dot + 1), 10, 999999999, &nsecs)) {
    return false;
  }
  t->tv_sec = negative ? -static_cast<time_t>(secs) : static_cast<time_t>(secs);
  t->tv_nsec = static_cast<long>(nsecs);
  return true;
}

// A DOS attribute value in hex: the value may hold any byte, spaces too.
bool DosFromHex(std::string_view text, std::string* out) {
  // Hex takes two characters per byte, so this bounds the decoded value to kMaxDosAttrib before
  // decoding.
  if (text.size() > 2 * kMaxDosAttrib) return false;
  std::optional<std::string> bytes = Unhex(text);
  if (!bytes) return false;
  *out = std::move(*bytes);
  return true;
}

}  // namespace

// The mode is written in octal after a leading 0, so 0644 gives "mode=0644"; four octal digits
// always fit the buffer. dos, hidden and the seal field appear only when set.
std::string FormatMarkRecord(const MarkRecord& r) {
  char mode[8];
  const auto [end, ec] = std::to_chars(mode, mode + sizeof mode, r.mode & 07777, 8);
  (void)ec;
  return std::string(kVersion) + " mode=0" + std::string(mode, end) +
         " uid=" + std::to_string(r.uid) + " gid=" + std::to_string(r.gid) +
         " atime=" + Time(r.atime) + " mtime=" + Time(r.mtime) +
         (r.dosAttrib ? " dos=" + Hex(*r.dosAttrib) : "") +
         (r.hiddenLineTheirs ? " hidden=theirs" : "") +
         (r.sealToken ? std::string(kSealFieldKey) + *r.sealToken : "");
}

// Dropping the seal token lets a sealed record and an unsealed one of the same file give equal
// text, which is how RefuseOtherRestore compares them.
std::string RestoreText(const MarkRecord& record) {
  MarkRecord plain = record;
  plain.sealToken.reset();
  return FormatMarkRecord(plain);
}

std::optional<MarkRecord> ParseMarkRecord(std::string_view value) {
  // The first five must all be there; "dos", "hidden" and "seal" may be.
  constexpr std::string_view kKeys[] = {"mode",  "uid", "gid",    "atime",
                                        "mtime", "dos", "hidden", "seal"};
  // Each key's index in kKeys is its bit in seen, so the low five bits cover mode through mtime,
  // and a repeated key is caught by its bit already being set.
  constexpr unsigned kRequired = (1u << 5) - 1;
  if (!value.starts_with(kVersion) || value.size() > kMaxMarkRecord) return std::nullopt;
  value.remove_prefix(kVersion.size());
  MarkRecord r;
  unsigned seen = 0;
  while (!value.empty()) {
    if (value[0] != ' ') return std::nullopt;
    value.remove_prefix(1);
    // A field runs to the next space. Two spaces in a row, or a trailing space, give an empty
    // field with no '=', which refuses the record.
    const std::string_view field = value.substr(0, value.find(' '));
    value.remove_prefix(field.size());
    const size_t eq = field.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view key = field.substr(0, eq), text = field.substr(eq + 1);
    unsigned bit = 0;
    while (bit < std::size(kKeys) && kKeys[bit] != key) ++bit;
    if (bit == std::size(kKeys) || (seen & (1u << bit)) != 0) return std::nullopt;
    seen |= 1u << bit;
    uint64_t n = 0;
    bool ok;
    switch (bit) {
      case 0:
        ok = ParseUnsigned(text, 8, 07777, &n);
        r.mode = static_cast<mode_t>(n);
        break;
      case 1:
        // The limit excludes (uid_t)-1, the value chown takes as "leave unchanged"; the gid below
        // uses the same limit.
        ok = ParseUnsigned(text, 10, std::numeric_limits<uid_t>::max() - 1, &n);
        r.uid = static_cast<uid_t>(n);
        break;
      case 2:
        ok = ParseUnsigned(text, 10, std::numeric_limits<gid_t>::max() - 1, &n);
        r.gid = static_cast<gid_t>(n);
        break;
      case 3:
        ok = ParseTime(text, &r.atime);
        break;
      case 4:
        ok = ParseTime(text, &r.mtime);
        break;
      case 5:
        // The optional is filled before decoding; a bad value refuses the whole record anyway, so
        // a half-filled dos is never returned.
        r.dosAttrib.emplace();
        ok = DosFromHex(text, &*r.dosAttrib);
        break;
      case 6:
        ok = text == "theirs";
        r.hiddenLineTheirs = ok;
        break;
      default:
        // The vault's to read: here only a token there or not.
        ok = !text.empty();
        r.sealToken = std::string(text);
        break;
    }
    if (!ok) return std::nullopt;
  }
  if ((seen & kRequired) != kRequired) return std::nullopt;
  return r;
}

// Reads at most max bytes. A longer value gives ERANGE and is returned as no value, flagged
// through *tooLong when that pointer is given; a missing attribute is also no value, and any other
// error throws.
std::optional<std::string> XattrOf(int fd, const char* name, size_t max, const std::string& path,
                                   bool* tooLong) {
  std::string buf(max, '\0');
  const ssize_t got = ::fgetxattr(fd, name, buf.data(), buf.size());
  if (got < 0) {
    if (errno == ERANGE && tooLong != nullptr) *tooLong = true;
    if (errno == ERANGE || errno == ENODATA) return std::nullopt;
    throw PosixError(path, errno);
  }
  buf.resize(static_cast<size_t>(got));
  return buf;
}

namespace {

// Only presence is asked, so a small buffer is enough; ERANGE still means the attribute exists.
bool HasXattr(int fd, const char* name, const std::string& path) {
  char buf[64];
  if (::fgetxattr(fd, name, buf, sizeof buf) >= 0) return true;
  if (errno == ENODATA) return false;
  // ERANGE: a value longer than ours is still the attribute.
  if (errno == ERANGE) return true;
  throw PosixError(path, errno);
}

}  // namespace

// The sealed name is looked up first; either name present counts as a mark.
bool HasMark(int fd, const std::string& path) {
  return HasXattr(fd, kSealedMarkXattr, path) || HasXattr(fd, kMarkXattr, path);
}

// A file with both names has no record to trust. Under the sealed name, a record counts only if it
// parses and carries a seal token. Under the plain name, *sealed reports whether the raw text
// contains the seal field, even when that text fails to parse.
std::optional<MarkRecord> RecordOf(int fd, const std::string& path, bool* sealed) {
  if (HasXattr(fd, kSealedMarkXattr, path)) {
    if (sealed != nullptr) *sealed = true;
    if (HasXattr(fd, kMarkXattr, path)) return std::nullopt;
    // Longer than any record of ours, or gone: no record to trust.
    const std::optional<std::string> value = XattrOf(fd, kSealedMarkXattr, kMaxMarkRecord, path);
    if (!value) return std::nullopt;
    std::optional<MarkRecord> record = ParseMarkRecord(*value);
    if (record && !record->sealToken) return std::nullopt;
    return record;
  }
  const std::optional<std::string> value = XattrOf(fd, kMarkXattr, kMaxMarkRecord, path);
  if (sealed != nullptr) *sealed = value && value->find(kSealFieldKey) != std::string::npos;
  if (!value) return std::nullopt;
  return ParseMarkRecord(*value);
}

// A value that does not fit (ENOSPC, E2BIG) throws NoRoomForAttributes. After a successful set,
// the value is read back, and anything other than the text written is reported as ENOTSUP.
void WriteMark(int fd, const MarkRecord& record, const std::string& path) {
  const char* name = record.sealToken ? kSealedMarkXattr : kMarkXattr;
  const std::string mark = FormatMarkRecord(record);
  if (::fsetxattr(fd, name, mark.data(), mark.size(), 0) != 0) {
    const int err = errno;
    if (err == ENOSPC || err == E2BIG) throw NoRoomForAttributes();
    throw PosixError(path, err);
  }
  if (XattrOf(fd, name, kMaxMarkRecord, path) != mark) throw PosixError(path, ENOTSUP);
}

}  // namespace tresoria
