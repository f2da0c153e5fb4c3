#include "store/access_code.h"

#include <sodium.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "store/files.h"
#include "store/io_error.h"
#include "store/platform/system.h"

namespace tresoria {
namespace {

// The numbers these failures have always shown ("I/O error 38", "I/O error
// 12"), whatever the platform's own error numbers are.
constexpr int kNoCryptoNumber = 38;
constexpr int kOutOfMemoryNumber = 12;

void EnsureSodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw IoError::Other(ErrorKind::kNotSupported, kNoCryptoNumber, "libsodium");
}

bool IsVerifier(const std::string& line) { return line.starts_with(crypto_pwhash_STRPREFIX); }

// Reads "<name>=<number>" followed by `sep` at `p`, moving past both.
bool ReadParam(const char*& p, const char* end, char name, char sep, uint64_t* value) {
  if (end - p < 2 || p[0] != name || p[1] != '=') return false;
  const auto [next, ec] = std::from_chars(p + 2, end, *value);
  if (ec != std::errc() || next == end || *next != sep) return false;
  p = next + 1;
  return true;
}

// Whether verifying would cost no more than libsodium's strongest advised
// limits. A verifier asking for more was not written by this program (it
// writes the interactive ones) but edited in by hand, and checking an entry
// against it could take hours: it opens for no entry.
bool CostWithinReach(const std::string& verifier) {
  const char* p = verifier.data() + std::strlen(crypto_pwhash_STRPREFIX);
  const char* end = verifier.data() + verifier.size();
  uint64_t version, memKiB, ops, lanes;
  if (!ReadParam(p, end, 'v', '$', &version) || !ReadParam(p, end, 'm', ',', &memKiB) ||
      !ReadParam(p, end, 't', ',', &ops) || !ReadParam(p, end, 'p', '$', &lanes)) {
    return false;
  }
  return lanes == 1 && ops <= crypto_pwhash_OPSLIMIT_SENSITIVE &&
         memKiB <= crypto_pwhash_MEMLIMIT_SENSITIVE / 1024;
}

bool EqualConstantTime(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Writes the code file as one verifier line through the atomic replace, so a
// failure leaves the old code in force.
void StoreVerifier(const StoreContext& ctx, const std::string& code) {
  EnsureSodium();
  char verifier[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(verifier, code.data(), code.size(), ctx.kdf.opsLimit, ctx.kdf.memLimit) !=
      0) {
    throw IoError::Other(ErrorKind::kOther, kOutOfMemoryNumber, ctx.paths.accessCode);
  }
  const std::string line = std::string(verifier) + "\r\n";
  sodium_memzero(verifier, sizeof verifier);
  PrepareStoreDir(ctx);
  ReplaceSteps steps;
  steps.produce = [&](ReadableFile*, WritableFile& out) { out.Append(line.data(), line.size()); };
  ReplaceThroughTemp(ctx, ctx.paths.accessCode, nullptr, steps);
}

}  // namespace

EntryResult CheckEntry(const StoreContext& ctx, const std::string& entered) {
  FileInfo info;
  // Only "no such file" means that no code is set; a folder or anything else
  // at that path fails to read below and never grants entry.
  if (!ctx.env->Stat(ctx.paths.accessCode, &info, /*follow=*/true)) {
    return EntryResult::Granted;
  }
  const std::string stored = ReadFirstLine(ctx.env, ctx.paths.accessCode);
  bool match;
  if (IsVerifier(stored)) {
    EnsureSodium();
    match = CostWithinReach(stored) &&
            crypto_pwhash_str_verify(stored.c_str(), entered.data(), entered.size()) == 0;
  } else {
    match = EqualConstantTime(stored, entered);
  }
  if (match) {
    // A code kept in the clear by an older copy is turned into a verifier.
    if (!IsVerifier(stored)) StoreVerifier(ctx, entered);
    return EntryResult::Granted;
  }
  RecordIllegalAttempt(ctx);
  return EntryResult::Denied;
}

void RecordIllegalAttempt(const StoreContext& ctx) {
  PrepareStoreDir(ctx);
  auto log = ctx.env->CreateOrTruncate(ctx.paths.illegalLog);
  const std::tm local = LocalTimeOf(ctx.clock());
  const std::string timeText = RenderTime(ctx.regional, local);
  const std::string dateText = RenderDate(ctx.regional, local);
  const std::string record = dateText + "  " + timeText + "\r\n";
  log->Append(record.data(), record.size());
  log->Close();
}

SetCodeResult SetCode(const StoreContext& ctx, const std::string& newCode,
                      const std::string& verifyCode) {
  if (!EqualConstantTime(newCode, verifyCode)) return SetCodeResult::Rejected;
  if (newCode.size() != kCodeLength) return SetCodeResult::Rejected;
  for (char c : newCode) {
    if (c < '0' || c > '9') return SetCodeResult::Rejected;
  }
  StoreVerifier(ctx, newCode);
  return SetCodeResult::Updated;
}

void ClearLog(const StoreContext& ctx) {
  PrepareStoreDir(ctx);
  CreateEmpty(ctx.env, ctx.paths.illegalLog);
}

}  // namespace tresoria
