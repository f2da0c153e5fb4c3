#ifndef TRESORIA_STORE_VAULT_VAULT_FILES_H_
#define TRESORIA_STORE_VAULT_VAULT_FILES_H_

#include <string>
#include <vector>

#include "store/hold/context.h"

namespace tresoria {

// One listed name and what the vault knows of it.
struct VaultFileRow {
  std::string name;   // the index line, byte for byte
  std::string state;  // one of the kState... texts
  bool operator==(const VaultFileRow&) const = default;
};

inline constexpr char kStateShifted[] = "shifted";
inline constexpr char kStateSealed[] = "sealed";
// Listed, but bearing no mark when the record was made.
inline constexpr char kStatePlain[] = "plain";
inline constexpr char kStateMissing[] = "missing";
inline constexpr char kStateChanged[] = "changed";
inline constexpr char kStateNotRecorded[] = "not recorded";

struct VaultFiles {
  std::vector<VaultFileRow> rows;  // in the index's order
  bool sealingOn = false;
};

// The vault's files as the index lists them, each with its state from the
// record and from what this run found (ctx.findings: missing at start,
// refused as changed), and whether sealing is on. It reads the index, the
// record and the sealing file, and looks at no listed file.
VaultFiles ListVaultFiles(const StoreContext& ctx);

}  // namespace tresoria

#endif  // TRESORIA_STORE_VAULT_VAULT_FILES_H_
