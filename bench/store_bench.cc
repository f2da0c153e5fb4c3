// In-process figures: the start-up check over a large vault (at rest, and
// at the first start) against a bare read of its folders (and the plain loop
// of stat calls it replaced), and what
// a lock costs whatever the file's size (the store lock, the record, the
// checks around the swap).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "store/hold/context.h"
#include "store/index/vault_index.h"
#include "store/vault/locking.h"
#include "store/vault/tell_tale.h"

namespace {

constexpr int kFiles = 100000;
constexpr int kFilesPerFolder = 1000;

// A vault of kFiles existing files in kFiles / kFilesPerFolder folders, built
// once per process.
struct LargeVault {
  std::string dir;
  std::vector<std::string> folders;
  std::vector<std::string> names;
  tresoria::StoreContext ctx;

  LargeVault() {
    const char* base = std::getenv("BENCH_DIR");
    dir = std::string(base && *base ? base : "/var/tmp") + "/tresoria-bench-vault";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/files");
    std::filesystem::create_directories(dir + "/store");
    std::ofstream index(dir + "/store/vault.dat", std::ios::binary);
    for (int i = 0; i < kFiles; ++i) {
      if (i % kFilesPerFolder == 0) {
        folders.push_back(dir + "/files/folder-" + std::to_string(i / kFilesPerFolder));
        std::filesystem::create_directory(folders.back());
      }
      std::string name = folders.back() + "/file-number-" + std::to_string(i) + ".txt";
      std::ofstream(name) << 'x';
      index << name << "\r\n";
      names.push_back(std::move(name));
    }
    std::ofstream(dir + "/store/shell.ith", std::ios::binary);
    ctx.env = tresoria::Env::Default();
    ctx.paths = tresoria::StorePaths::InDir(dir + "/store");
    // A vault at rest: the check trusts no folder changed in its last few
    // seconds (store/checked_folders.h).
    std::this_thread::sleep_for(std::chrono::seconds(4));
  }
  ~LargeVault() { std::filesystem::remove_all(dir); }
};

LargeVault& Vault() {
  static LargeVault vault;
  return vault;
}

void TellTaleVerifies(benchmark::State& state, const tresoria::StoreContext& ctx) {
  tresoria::TellTaleReport report;
  tresoria::RunTellTale(ctx, report);
  if (report.vaultFiles != "Verified") state.SkipWithError("vault not verified");
  benchmark::DoNotOptimize(report);
}

// A start like every start but the first: the folders as the last check
// found them.
void BM_RunTellTale(benchmark::State& state) {
  LargeVault& v = Vault();
  TellTaleVerifies(state, v.ctx);
  for (auto _ : state) TellTaleVerifies(state, v.ctx);
}
BENCHMARK(BM_RunTellTale)->Unit(benchmark::kMillisecond)->MinTime(2);

// The first start, or one after every folder changed: each folder read.
void BM_RunTellTaleFirstCheck(benchmark::State& state) {
  LargeVault& v = Vault();
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(v.ctx.paths.checked);
    state.ResumeTiming();
    TellTaleVerifies(state, v.ctx);
  }
}
BENCHMARK(BM_RunTellTaleFirstCheck)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_StatLoopReference(benchmark::State& state) {
  LargeVault& v = Vault();
  for (auto _ : state) {
    bool all = true;
    struct stat st;
    for (const auto& name : v.names) {
      if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) all = false;
    }
    benchmark::DoNotOptimize(all);
  }
}
BENCHMARK(BM_StatLoopReference)->Unit(benchmark::kMillisecond)->MinTime(2);

// Each of the vault's folders read once to its end, nothing compared.
void BM_FolderReadReference(benchmark::State& state) {
  LargeVault& v = Vault();
  for (auto _ : state) {
    size_t entries = 0;
    for (const auto& folder : v.folders) {
      DIR* d = ::opendir(folder.c_str());
      if (d == nullptr) {
        state.SkipWithError("folder not read");
        return;
      }
      while (::readdir(d) != nullptr) ++entries;
      ::closedir(d);
    }
    benchmark::DoNotOptimize(entries);
  }
}
BENCHMARK(BM_FolderReadReference)->Unit(benchmark::kMillisecond)->MinTime(2);

// One lock and one unlock of a 4 KiB file, syncs off as in the large-file
// figures: all the fixed work per file, next to which copying 1 GiB must
// dwarf it.
void BM_LockFixedCost(benchmark::State& state) {
  const char* base = std::getenv("BENCH_DIR");
  const std::string dir = std::string(base && *base ? base : "/var/tmp") + "/tresoria-bench-fixed";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/store");
  const std::string file = dir + "/small.bin";
  std::ofstream(file, std::ios::binary) << std::string(4096, 'x');
  tresoria::StoreContext ctx;
  ctx.env = tresoria::Env::Default();
  ctx.paths = tresoria::StorePaths::InDir(dir + "/store");
  ctx.durable = false;
  tresoria::EnsureIndex(ctx);
  for (auto _ : state) {
    if (tresoria::AddToVault(ctx, file) != tresoria::AddResult::Added) {
      state.SkipWithError("not locked");
      break;
    }
    if (tresoria::RemoveFromVault(ctx, file) != tresoria::RemoveResult::Removed) {
      state.SkipWithError("not unlocked");
      break;
    }
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LockFixedCost)->Unit(benchmark::kMicrosecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
