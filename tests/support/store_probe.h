#ifndef TRESORIA_TESTS_SUPPORT_STORE_PROBE_H_
#define TRESORIA_TESTS_SUPPORT_STORE_PROBE_H_

#include <algorithm>
#include <string>
#include <vector>

#include "store/base/io_error.h"
#include "store/hold/context.h"
#include "store/index/vault_index.h"
#include "support/test_env.h"

namespace tresoria::testing {

// The index's lines as the store reads them.
inline std::vector<std::string> IndexLines(const StoreContext& ctx) {
  std::vector<std::string> lines;
  LoadIndex(ctx, [&](const std::string& l) { lines.push_back(l); });
  return lines;
}

// The store directory's entries, sorted, less the lock file and the
// in-flight record that every operation may make.
inline std::vector<std::string> StoreEntries(const StoreContext& ctx) {
  std::vector<std::string> names = TestEnv()->ListDir(ctx.paths.dir);
  std::erase_if(names, [](const std::string& n) { return n == ".lock" || n == "inflight"; });
  std::sort(names.begin(), names.end());
  return names;
}

// Outcome of one call, as a text that names the result or the failure.
template <typename Op>
std::string Outcome(Op op) {
  try {
    return op();
  } catch (const Refusal& e) {
    return std::string("Refusal: ") + e.what();
  } catch (const IoError& e) {
    return std::string("IoError: ") + e.what();
  }
}

}  // namespace tresoria::testing

#endif  // TRESORIA_TESTS_SUPPORT_STORE_PROBE_H_
