/*
 * Builds the note for one lock and streams a file through SealStream to seal or open it.
 * NewSealNote gives the note a random nonce and the key's id. StreamSealed fills in note->tag only
 * after the whole pass, and StreamOpened checks that tag once every byte has gone through.
 */
#include "store/vault/sealed_copy.h"

#include <sodium.h>

#include "store/files/scramble.h"
#include "store/seal/seal_stream.h"
#include "store/seal/sodium_ready.h"

namespace tresoria {
SealNote NewSealNote(const Secret& key, const std::string& recoveryWrap,
                     const std::string& restore) {
  EnsureSodium();
  SealNote note;
  randombytes_buf(note.nonce.data(), note.nonce.size());
  note.keyId = KeyIdOf(key);
  note.recoveryWrap = recoveryWrap;
  note.restore = restore;
  return note;
}

void StreamSealed(ReadableFile* in, WritableFile& out, const Secret& key, SealNote* note,
                  uint64_t total, const ProgressFn& progress, SealFrom from) {
  SealStream stream(SealStream::Direction::kSeal, key, *note);
  const auto seal = [&stream, from](unsigned char* data, size_t n) {
    if (from == SealFrom::kShifted) {
      // The shift is undone in place before the bytes reach the stream, so what gets sealed is the
      // plain content.
      ShiftBytes(data, n, static_cast<unsigned char>(-ScrambleConstant));
    }
    stream.Update(data, n);
  };
  // Zeros are written out in full when sealing, while opening leaves them as holes.
  StreamChanged(in, out, seal, total, progress, ZeroRuns::kWritten, ChangeOn::kBeside);
  note->tag = stream.Finish();
}

bool StreamOpened(ReadableFile* in, WritableFile& out, const Secret& key, const SealNote& note,
                  uint64_t total, const ProgressFn& progress) {
  SealStream stream(SealStream::Direction::kOpen, key, note);
  StreamChanged(
      in, out, [&stream](unsigned char* data, size_t n) { stream.Update(data, n); }, total,
      progress, ZeroRuns::kHoles, ChangeOn::kBeside);
  // The tag is checked only after the whole output is written, so until then `out` holds bytes
  // that are not yet verified.
  return stream.Verify(note.tag);
}

}  // namespace tresoria
