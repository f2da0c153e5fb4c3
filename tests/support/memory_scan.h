#ifndef TRESORIA_TESTS_SUPPORT_MEMORY_SCAN_H_
#define TRESORIA_TESTS_SUPPORT_MEMORY_SCAN_H_

#include <string>
#include <string_view>
#include <vector>

#include "store/seal/secret.h"

namespace tresoria::testing {

// A secret to look for, in each form it may stand in memory: as typed
// (UTF-8) and as the toolkits hold text (UTF-16). The forms are Secrets, so
// the scan, which leaves guarded memory out, never finds the needle itself.
struct Needle {
  std::string name;
  std::vector<Secret> forms;
};
// `text` as its UTF-8 and UTF-16 forms. `text` is read, never copied out of
// guarded memory.
Needle MakeNeedle(std::string name, std::string_view text);

// Reads every readable page of this process (Linux: /proc/self/mem over
// /proc/self/maps; Windows: ReadProcessMemory over VirtualQuery's regions),
// leaving out the guarded memory of every live Secret, and returns one line
// for each place where a needle's form stands: its name and the address.
std::vector<std::string> FindInOwnMemory(const std::vector<Needle>& needles);

}  // namespace tresoria::testing

#endif  // TRESORIA_TESTS_SUPPORT_MEMORY_SCAN_H_
