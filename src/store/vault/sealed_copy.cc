#include "store/vault/sealed_copy.h"

#include <sodium.h>

#include "store/files/scramble.h"
#include "store/seal/seal_stream.h"
#include "store/seal/sodium_ready.h"

namespace tresoria {
SealNote NewSealNote(const std::string& recoveryWrap) {
  EnsureSodium();
  SealNote note;
  randombytes_buf(note.nonce.data(), note.nonce.size());
  note.recoveryWrap = recoveryWrap;
  return note;
}

void StreamSealed(ReadableFile* in, WritableFile& out, const GuardedBytes& key, SealNote* note,
                  uint64_t total, const ProgressFn& progress) {
  const std::string ad = SealAdditionalData(*note);
  SealStream stream(SealStream::Direction::kSeal, key.data(), note->nonce.data(),
                    reinterpret_cast<const unsigned char*>(ad.data()), ad.size());
  StreamChanged(
      in, out, [&stream](unsigned char* data, size_t n) { stream.Update(data, n); }, total,
      progress, ZeroRuns::kWritten, ChangeOn::kBeside);
  note->tag = stream.Finish();
}

bool StreamOpened(ReadableFile* in, WritableFile& out, const GuardedBytes& key,
                  const SealNote& note, uint64_t total, const ProgressFn& progress) {
  const std::string ad = SealAdditionalData(note);
  SealStream stream(SealStream::Direction::kOpen, key.data(), note.nonce.data(),
                    reinterpret_cast<const unsigned char*>(ad.data()), ad.size());
  StreamChanged(
      in, out, [&stream](unsigned char* data, size_t n) { stream.Update(data, n); }, total,
      progress, ZeroRuns::kHoles, ChangeOn::kBeside);
  return stream.Verify(note.tag);
}

}  // namespace tresoria
