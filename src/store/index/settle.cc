#include "store/index/settle.h"

namespace tresoria {

// Coarse file system clocks, and a change made just as the times are read.
constexpr std::time_t kSettleSeconds = 3;

bool SettledBy(int64_t modifiedNs, int64_t changedNs, std::time_t now) {
  const int64_t before = (static_cast<int64_t>(now) - kSettleSeconds) * 1000000000;
  return changedNs < before && modifiedNs < before;
}

}  // namespace tresoria
