#ifndef TRESORIA_STORE_BASE_NAME_HASH_H_
#define TRESORIA_STORE_BASE_NAME_HASH_H_

#include <cstdint>
#include <cstring>
#include <string_view>

namespace tresoria {

// A quick hash of a name, every byte counted (a folder's names often differ
// in one digit), eight at a time: the vault check hashes every name it
// lists and every entry it reads. Not for anything an adversary chooses
// against a secret.
inline uint64_t NameHash(std::string_view name, uint64_t seed = 0) {
  uint64_t h = (0x9e3779b97f4a7c15ull + seed) ^ name.size();
  size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, name.data() + i, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdull;
    h ^= h >> 32;
  }
  uint64_t w = 0;
  std::memcpy(&w, name.data() + i, name.size() - i);
  h = (h ^ w) * 0xc4ceb9fe1a85ec53ull;
  return h ^ (h >> 29);
}

}  // namespace tresoria

#endif  // TRESORIA_STORE_BASE_NAME_HASH_H_
