/*
 * Marks files as locked through a user extended attribute and computes the permission bits that
 * locking clears and unlocking restores. A file system without xattr support (ENOTSUP or ENOSYS)
 * reads as unmarked in IsMarked, but where a mark must be read or written it becomes a Refusal.
 */
#include "store/attributes.h"

#include <cerrno>

#include "store/io_error.h"

namespace tresoria {

const char kMarkXattr[] = "user.tresoria.locked";
const char kDosAttribXattr[] = "user.DOSATTRIB";
const char kDosHiddenReadOnly[] = "0x3";

namespace {

const char kMarkValue[] = "1";
constexpr mode_t kWriteBits = 0222;
constexpr mode_t kReadBits = 0444;

bool IsUnsupported(const IoError& e) { return e.number() == ENOTSUP || e.number() == ENOSYS; }

[[noreturn]] void RefuseNoMark() {
  throw Refusal(
      "Files on this drive cannot be put into the Vault: it cannot hold the Vault's mark");
}

}  // namespace

bool IsMarked(Env* env, const std::string& path) {
  std::string value;
  try {
    return env->GetXattr(path, kMarkXattr, &value);
  } catch (const IoError& e) {
    if (IsUnsupported(e)) return false;
    throw;
  }
}

bool IsMarkedOrRefuse(Env* env, const std::string& path) {
  std::string value;
  try {
    return env->GetXattr(path, kMarkXattr, &value);
  } catch (const IoError& e) {
    if (IsUnsupported(e)) RefuseNoMark();
    throw;
  }
}

void MarkLocked(Env* env, const std::string& path) {
  try {
    env->SetXattr(path, kMarkXattr, kMarkValue);
  } catch (const IoError& e) {
    if (IsUnsupported(e)) RefuseNoMark();
    throw;
  }
  // This is set only after the mark itself was written; if it fails, the IoError propagates as it
  // is.
  env->SetXattr(path, kDosAttribXattr, kDosHiddenReadOnly);
  std::string value;
  if (!env->GetXattr(path, kMarkXattr, &value) || value != kMarkValue) RefuseNoMark();
}

// Example: 0644 becomes 0444; other bits, execute bits included, pass through.
mode_t LockedMode(mode_t plain) { return plain & ~kWriteBits; }

mode_t UnlockedMode(mode_t locked, mode_t umask) {
  // Example: locked 0444 with umask 022 gives 0222 from the shifted read bits, 0200 after the
  // umask, so the result is 0644.
  return locked | (((locked & kReadBits) >> 1) & ~umask);
}

}  // namespace tresoria
