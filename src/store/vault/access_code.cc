#include "store/vault/access_code.h"

#include <sodium.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "store/base/io_error.h"
#include "store/files/files.h"
#include "store/files/line_reader.h"
#include "store/hold/store_replace.h"
#include "store/platform/system.h"
#include "store/seal/crypto_error.h"
#include "store/seal/key_wrap.h"
#include "store/seal/sodium_ready.h"
#include "store/vault/seal_session.h"

namespace tresoria {
namespace {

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

// Writes the code file as one verifier line.
void StoreVerifier(const StoreGuard& held, const Secret& code) {
  const StoreContext& ctx = held.ctx();
  EnsureSodium();
  char verifier[crypto_pwhash_STRBYTES];
  const std::string_view text = code.View();
  if (crypto_pwhash_str(verifier, text.data(), text.size(), ctx.kdf.opsLimit, ctx.kdf.memLimit) !=
      0) {
    throw CryptoError(CryptoFailure::kVerifierNotMade, ctx.paths.accessCode);
  }
  const std::string line = verifier;
  sodium_memzero(verifier, sizeof verifier);
  StoreCodeLine(held, line);
}

// Writes the date and time of a wrong entry as the log's one record.
void RecordAttempt(const StoreGuard& held) {
  const StoreContext& ctx = held.ctx();
  // The old log is opened first: whatever a truncate would refuse (a link or
  // anything else that is not a plain file, a read-only log) is refused the
  // same way before anything changes.
  std::unique_ptr<ReadableFile> old;
  FileInfo info;
  if (ctx.env->Stat(ctx.paths.illegalLog, &info, /*follow=*/false)) {
    old = ctx.env->OpenForReading(ctx.paths.illegalLog);
    if (old->Info().readOnly) {
      throw IoError(ErrorKind::kAccessDenied, IoError::kAccessDenied, ctx.paths.illegalLog);
    }
  }
  const std::tm local = LocalTimeOf(ctx.clock());
  const std::string timeText = RenderTime(ctx.regional, local);
  const std::string dateText = RenderDate(ctx.regional, local);
  const std::string record = dateText + "  " + timeText + "\r\n";
  // Through the atomic replace: a power cut leaves the old record or the
  // new one, never an empty or torn log.
  ReplaceSteps steps;
  steps.produce = [&](ReadableFile*, WritableFile& out) {
    out.Append(record.data(), record.size());
  };
  ReplaceStoreFile(held, ctx.paths.illegalLog, std::move(old), steps);
}

}  // namespace

EntryResult CheckEntry(const StoreContext& ctx, const Secret& entered) {
  StoreGuard held(ctx);
  FileInfo info;
  // Only "no such file" at the path itself means that no code is set; a link
  // there (dangling or not), a folder or anything else fails to read below
  // and never grants entry.
  if (!ctx.env->Stat(ctx.paths.accessCode, &info, /*follow=*/false)) {
    return EntryResult::Granted;
  }
  std::string stored = ReadFirstLine(ctx.env, ctx.paths.accessCode);
  const bool wrap = IsCodeWrap(stored);
  const bool plain = !wrap && !IsVerifier(stored);
  bool match;
  if (wrap) {
    Secret key(kSealKeyBytes);
    match = UnwrapWithCode(stored, entered, &key) == UnwrapResult::kOpened;
    if (match && ctx.seal != nullptr) ctx.seal->HoldKey(std::move(key));
  } else if (!plain) {
    EnsureSodium();
    const std::string_view text = entered.View();
    match = CostWithinReach(stored) &&
            crypto_pwhash_str_verify(stored.c_str(), text.data(), text.size()) == 0;
  } else {
    // A plain line is the code itself: it goes into a Secret, wiped where
    // it was read.
    match = Secret::Take(stored).Matches(entered);
  }
  if (match) {
    if (!wrap && ctx.seal != nullptr) ctx.seal->HoldCode(entered);
    // A code kept in the clear by an older copy is turned into a verifier.
    // Its owner is let in even when that fails (a full disk, say): the old
    // file still holds the code, and the next grant tries again.
    if (plain) {
      try {
        StoreVerifier(held, entered);
      } catch (const StoreFailure&) {
      }
    }
    return EntryResult::Granted;
  }
  RecordAttempt(held);
  return EntryResult::Denied;
}

void RecordIllegalAttempt(const StoreContext& ctx) { RecordAttempt(StoreGuard(ctx)); }

SetCodeResult SetCode(const StoreContext& ctx, const Secret& newCode, const Secret& verifyCode) {
  if (!newCode.Matches(verifyCode)) return SetCodeResult::Rejected;
  if (newCode.size() != kCodeLength) return SetCodeResult::Rejected;
  for (char c : newCode.View()) {
    if (c < '0' || c > '9') return SetCodeResult::Rejected;
  }
  StoreGuard held(ctx);
  if (ctx.seal != nullptr && ctx.seal->HasKey()) {
    StoreCodeLine(held, WrapUnderCode(ctx.seal->Key(), newCode, ctx.sealKdf));
    return SetCodeResult::Updated;
  }
  if (FileExistsAt(ctx.env, ctx.paths.accessCode)) {
    std::string stored = ReadFirstLine(ctx.env, ctx.paths.accessCode);
    const bool wrap = IsCodeWrap(stored);
    Wipe(stored);
    if (wrap) throw Refusal("The Vault's key is not open: enter the access code again first");
  }
  StoreVerifier(held, newCode);
  if (ctx.seal != nullptr) ctx.seal->HoldCode(newCode);
  return SetCodeResult::Updated;
}

void StoreCodeLine(const StoreGuard& held, const std::string& line) {
  const std::string text = line + "\r\n";
  ReplaceSteps steps;
  steps.produce = [&](ReadableFile*, WritableFile& out) { out.Append(text.data(), text.size()); };
  ReplaceStoreFile(held, held.ctx().paths.accessCode, nullptr, steps);
}

void ClearLog(const StoreContext& ctx) {
  StoreGuard held(ctx);
  CreateEmpty(ctx.env, ctx.paths.illegalLog);
}

}  // namespace tresoria
