#ifndef TRESORIA_STORE_VAULT_SEALED_COPY_H_
#define TRESORIA_STORE_VAULT_SEALED_COPY_H_

#include <cstdint>

#include "store/base/progress.h"
#include "store/platform/env.h"
#include "store/seal/seal_note.h"
#include "store/seal/secret.h"

namespace tresoria {

// A fresh note for one lock under `key`: a random nonce, the key's name,
// the recovery wrap its mark keeps and the restore record the tag covers;
// the tag still to come.
SealNote NewSealNote(const Secret& key, const std::string& recoveryWrap,
                     const std::string& restore);

// What the bytes read are before they are sealed: the plain file's, or a
// file in the vault's shifted ones, shifted back in the same pass.
enum class SealFrom { kPlain, kShifted };

// Copies `in` to `out` sealed under `key` with the note's nonce, block by
// block as the shift goes, and puts the tag over it all into note->tag.
void StreamSealed(ReadableFile* in, WritableFile& out, const Secret& key, SealNote* note,
                  uint64_t total, const ProgressFn& progress, SealFrom from = SealFrom::kPlain);

// Copies `in` to `out` opened, runs of zeros left as holes, and tells
// whether the note's tag is the one over what was read. On false the bytes
// written are not the file's and must go.
bool StreamOpened(ReadableFile* in, WritableFile& out, const Secret& key, const SealNote& note,
                  uint64_t total, const ProgressFn& progress);

}  // namespace tresoria

#endif  // TRESORIA_STORE_VAULT_SEALED_COPY_H_
