#ifndef TRESORIA_STORE_VAULT_GATHER_H_
#define TRESORIA_STORE_VAULT_GATHER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "store/hold/context.h"
#include "store/vault/batch.h"

namespace tresoria {

// What a set of names given at once (chosen, dropped, handed over from the
// file manager) comes to, before anything changes.
struct Gathered {
  // Regular files to add, their names absolute as an add makes them; a
  // folder's files below it, never through a link, never on another file
  // system, never the store's folder nor the vault's ".hidden" lists.
  std::vector<BatchFile> toAdd;
  // Files given, or found below a folder given, that are in the vault
  // already: offered for taking out, never scrambled twice.
  std::vector<BatchFile> inVault;
  // Names that one add would refuse (links, hard links, another's files,
  // names holding CR or Ctrl-Z), that are not there, or that are no local
  // file, each with its reason.
  std::vector<BatchFailure> refused;
  uint64_t toAddBytes = 0;
  uint64_t inVaultBytes = 0;
};

// `given` as the user gave them (made absolute against the working folder);
// `notLocal`, what was dropped that is no local file, named in `refused`.
// Each file once, in the order given, a folder's files by name, depth first;
// a listed file under the index's spelling of its name. Reads the index and
// the record once, holding the store while it looks, and keeps no more than
// the names; throws only where the index cannot be read, every other
// failure being named in `refused` with the file it hit.
Gathered GatherNames(const StoreContext& ctx, const std::vector<std::string>& given,
                     const std::vector<std::string>& notLocal = {});

}  // namespace tresoria

#endif  // TRESORIA_STORE_VAULT_GATHER_H_
