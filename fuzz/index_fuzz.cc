// Appending a name to any index and removing it again must give back the
// index's lines less every line equal to that name, in order, and leave no
// working file in the store directory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <vector>

#include "fuzz_support.h"
#include "store/hold/context.h"
#include "store/index/vault_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tresoria;
  const std::string input(reinterpret_cast<const char*>(data), size);
  // The first byte says where the name ends; the name is what follows,
  // the index content the rest.
  if (input.empty()) return 0;
  size_t nameLen = static_cast<unsigned char>(input[0]) % 32;
  if (nameLen > input.size() - 1) nameLen = input.size() - 1;
  std::string name = input.substr(1, nameLen);
  const std::string content = input.substr(1 + nameLen);
  // A name that cannot stand on one line is refused before it reaches the
  // index, so it is not a case here.
  if (name.find('\r') != std::string::npos || name.find('\x1a') != std::string::npos) return 0;

  StoreContext ctx;
  ctx.env = Env::Default();
  ctx.paths = StorePaths::InDir(fuzz::ScratchDir());
  fuzz::WriteFile(ctx.paths.vaultIndex, content);

  const std::vector<std::string> before = fuzz::ReferenceLines(content);
  auto lines = [&] {
    std::vector<std::string> out;
    LoadIndex(ctx, [&](const std::string& l) { out.push_back(l); });
    return out;
  };

  AppendToIndex(ctx, name);
  std::vector<std::string> expected = before;
  expected.push_back(name);
  if (lines() != expected) std::abort();

  RemoveFromIndex(ctx, name);
  expected.clear();
  for (const auto& l : before) {
    if (l != name) expected.push_back(l);
  }
  if (lines() != expected) std::abort();

  // Beside the index stands only the in-flight record, emptied again (the
  // store is held by a lock on its folder): anything else is a working file
  // left behind.
  std::set<std::string> entries;
  for (const auto& e : std::filesystem::directory_iterator(ctx.paths.dir)) {
    entries.insert(e.path().filename().string());
  }
  if (entries != std::set<std::string>{"vault.dat", "inflight"}) std::abort();
  if (!fuzz::ReadFile(ctx.paths.inFlight).empty()) std::abort();
  return 0;
}
