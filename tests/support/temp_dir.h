#ifndef TRESORIA_TESTS_SUPPORT_TEMP_DIR_H_
#define TRESORIA_TESTS_SUPPORT_TEMP_DIR_H_

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

#include "store/hold/context.h"
#include "support/test_clock.h"

namespace tresoria::testing {

// A fresh directory under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    // mkdtemp's way, which Windows lacks: random names until one is new.
    std::random_device seed;
    std::mt19937_64 random(seed());
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; path_.empty() && attempt < 100; ++attempt) {
      char name[32];
      std::snprintf(name, sizeof name, "tresoria-test-%012llx",
                    static_cast<unsigned long long>(random() & 0xffffffffffffULL));
      std::error_code ec;
      if (std::filesystem::create_directory(base / name, ec)) path_ = (base / name).string();
    }
    if (path_.empty()) throw std::runtime_error("no temporary folder in " + base.string());
  }
  ~TempDir() {
    std::error_code ec;
    // Locked files have no write bits; give them back so removal works for
    // any user.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::filesystem::permissions(
          it->path(), std::filesystem::perms::owner_all,
          std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, ec);
    }
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

// A user's plain file at `path` with the given bytes and mode, for the tests
// to put into the vault; returns `path`.
inline std::string MakeFile(const std::string& path, const std::string& bytes = "user data",
                            int mode = 0644) {
  WriteAll(path, bytes);
  std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
  return path;
}

// A context on a store directory inside `dir`, with the cheapest key
// derivation and a fixed clock.
inline StoreContext TestContext(Env* env, const std::string& dir) {
  StoreContext ctx;
  ctx.env = env;
  ctx.paths = StorePaths::InDir(dir + "/store");
  ctx.kdf = KdfLimits::Minimum();
  ctx.sealKdf = KdfLimits::Minimum();
  ctx.clock = ClockAt(kTestTime);
  ctx.regional = Regional::Fallback();
  return ctx;
}

}  // namespace tresoria::testing

#endif  // TRESORIA_TESTS_SUPPORT_TEMP_DIR_H_
