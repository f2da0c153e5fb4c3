// Many files at once, against a durable replace of each file written here:
// read it, write a copy beside it, fsync the copy, rename it over the file,
// fsync the folder. Prints, as bench/run.sh does, our time, the reference's
// from the same run, the ratio and the target:
//  - a batch add of BENCH_BATCH_FILES (10,000) files of 4 KiB, every sync
//    made, and the batch take-out of them;
//  - one small add, the single way and as a batch of one, against the
//    reference for one file;
//  - adding 1,000 files to a vault of BENCH_VAULT_FILES (100,000) files
//    against adding them to an empty one;
//  - the peak memory of a batch of that many names over the names' own
//    bytes.
// Usage: batch_bench [work folder], under BENCH_DIR or /var/tmp otherwise.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "store/hold/context.h"
#include "store/index/vault_index.h"
#include "store/vault/batch.h"
#include "store/vault/locking.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kFileBytes = 4096;
constexpr int kFilesPerFolder = 1000;

size_t FromEnv(const char* name, size_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "batch_bench: %s\n", what.c_str());
  std::exit(1);
}

double Seconds(const std::function<void()>& run) {
  const auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void Line(const std::string& label, double ours, double ref, double target) {
  const double r = ours / ref;
  std::printf("%-46s %9.3f s %9.3f s  ratio %5.2f  target <= %g  %s\n", label.c_str(), ours, ref, r,
              target, r <= target ? "met" : "NOT MET");
}

// `count` files of 4 KiB under `root`, in folders of kFilesPerFolder.
std::vector<std::string> MakeFiles(const std::string& root, size_t count) {
  std::vector<std::string> names;
  std::string bytes(kFileBytes, '\0');
  for (size_t i = 0; i < kFileBytes; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  for (size_t i = 0; i < count; ++i) {
    const std::string folder = root + "/folder-" + std::to_string(i / kFilesPerFolder);
    if (i % kFilesPerFolder == 0) fs::create_directories(folder);
    names.push_back(folder + "/file-" + std::to_string(i) + ".bin");
    std::ofstream(names.back(), std::ios::binary) << bytes;
  }
  ::sync();
  return names;
}

std::vector<tresoria::BatchFile> AsBatch(const std::vector<std::string>& names) {
  std::vector<tresoria::BatchFile> batch;
  batch.reserve(names.size());
  for (const std::string& name : names) batch.push_back({name, kFileBytes});
  return batch;
}

// The reference: a durable replace of one file, done the plain way.
void DurableReplace(const std::string& name) {
  char buf[64 * 1024];
  const int in = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) Fail("open " + name);
  const std::string copy = name + ".copy";
  const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) Fail("create " + copy);
  while (true) {
    const ssize_t got = ::read(in, buf, sizeof buf);
    if (got < 0) Fail("read " + name);
    if (got == 0) break;
    if (::write(out, buf, static_cast<size_t>(got)) != got) Fail("write " + copy);
  }
  ::close(in);
  if (::fsync(out) != 0) Fail("fsync " + copy);
  ::close(out);
  if (::rename(copy.c_str(), name.c_str()) != 0) Fail("rename " + copy);
  const std::string dir = fs::path(name).parent_path().string();
  const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0 || ::fsync(folder) != 0) Fail("fsync " + dir);
  ::close(folder);
}

double Reference(const std::vector<std::string>& names) {
  ::sync();
  return Seconds([&] {
    for (const std::string& name : names) DurableReplace(name);
  });
}

// A fresh store under `dir` with an empty index.
tresoria::StoreContext NewStore(const std::string& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  tresoria::StoreContext ctx;
  ctx.env = tresoria::Env::Default();
  ctx.paths = tresoria::StorePaths::InDir(dir);
  tresoria::PrepareStoreDir(ctx);
  tresoria::EnsureIndex(ctx);
  return ctx;
}

void ExpectAll(const tresoria::BatchResult& r, size_t count, const char* what) {
  if (r.done.size() != count) {
    Fail(std::string(what) + ": " + std::to_string(r.done.size()) + " of " + std::to_string(count) +
         " done" + (r.failed.empty() ? "" : ", first failure: " + r.failed[0].reason));
  }
}

size_t PeakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* base = std::getenv("BENCH_DIR");
  const std::string work =
      argc > 1 ? argv[1] : std::string(base && *base ? base : "/var/tmp") + "/tresoria-batch-bench";
  const size_t batchFiles = FromEnv("BENCH_BATCH_FILES", 10000);
  const size_t vaultFiles = FromEnv("BENCH_VAULT_FILES", 100000);
  const size_t addFiles = std::min<size_t>(1000, batchFiles);
  const size_t singleRuns = FromEnv("BENCH_RUNS", 5) * 10;
  fs::remove_all(work);
  fs::create_directories(work);

  // The batch add and take-out, every sync made, against the reference run
  // over the same files just before.
  {
    tresoria::StoreContext ctx = NewStore(work + "/store");
    const std::vector<std::string> names = MakeFiles(work + "/batch", batchFiles);
    const double ref = Reference(names);
    const std::vector<tresoria::BatchFile> batch = AsBatch(names);
    ::sync();
    tresoria::BatchResult added;
    const double add = Seconds([&] { added = tresoria::AddManyToVault(ctx, batch); });
    ExpectAll(added, names.size(), "batch add");
    Line("batch add of " + std::to_string(batchFiles) + " files of 4 KiB vs replace", add, ref, 2);
    ::sync();
    tresoria::BatchResult removed;
    const double remove = Seconds([&] { removed = tresoria::RemoveManyFromVault(ctx, batch); });
    ExpectAll(removed, names.size(), "batch take-out");
    const double ref2 = Reference(names);
    Line("batch take-out of " + std::to_string(batchFiles) + " files vs replace", remove, ref2, 2);
  }

  // One small add, again and again, the single way and as a batch of one,
  // each taken out again untimed.
  {
    tresoria::StoreContext ctx = NewStore(work + "/store");
    const std::vector<std::string> one = MakeFiles(work + "/one", 1);
    std::vector<double> single, batchOfOne, ref;
    for (size_t run = 0; run < singleRuns; ++run) {
      ::sync();
      ref.push_back(Seconds([&] { DurableReplace(one[0]); }));
      single.push_back(Seconds([&] {
        if (tresoria::AddToVault(ctx, one[0]) != tresoria::AddResult::Added) Fail("small add");
      }));
      tresoria::RemoveFromVault(ctx, one[0]);
      ::sync();
      batchOfOne.push_back(Seconds(
          [&] { ExpectAll(tresoria::AddManyToVault(ctx, AsBatch(one)), 1, "batch of one"); }));
      tresoria::RemoveFromVault(ctx, one[0]);
    }
    Line("one small add (AddToVault) vs replace", Median(single), Median(ref), 6);
    Line("one small add (a batch of one) vs replace", Median(batchOfOne), Median(ref), 6);
  }

  // 1,000 files into an empty vault, then into one of many files. The large
  // vault is made without syncs (a real one grew over time); its making is
  // also the batch whose memory is measured.
  {
    tresoria::StoreContext empty = NewStore(work + "/store");
    const std::vector<std::string> more = MakeFiles(work + "/more", addFiles);
    const std::vector<tresoria::BatchFile> moreBatch = AsBatch(more);
    ::sync();
    tresoria::BatchResult r;
    const double intoEmpty = Seconds([&] { r = tresoria::AddManyToVault(empty, moreBatch); });
    ExpectAll(r, more.size(), "add to an empty vault");
    ExpectAll(tresoria::RemoveManyFromVault(empty, moreBatch), more.size(), "take-out");

    tresoria::StoreContext large = NewStore(work + "/store");
    std::vector<tresoria::BatchFile> many = AsBatch(MakeFiles(work + "/vault", vaultFiles));
    size_t nameBytes = 0;
    for (const auto& file : many) nameBytes += file.name.size();
    tresoria::StoreContext quick = large;
    quick.durable = false;
    const size_t before = PeakKiB();
    ExpectAll(tresoria::AddManyToVault(quick, many), many.size(), "making the large vault");
    const size_t after = PeakKiB();
    many.clear();
    many.shrink_to_fit();
    ::sync();
    const double intoLarge = Seconds([&] { r = tresoria::AddManyToVault(large, moreBatch); });
    ExpectAll(r, more.size(), "add to the large vault");
    Line("add " + std::to_string(addFiles) + " to a vault of " + std::to_string(vaultFiles) +
             " vs to an empty one",
         intoLarge, intoEmpty, 1.2);
    const double grown = static_cast<double>(after - std::min(before, after)) * 1024;
    std::printf("%-46s %7zu KiB %7zu KiB  %.2f times the names' %zu KiB\n",
                ("peak RSS batch of " + std::to_string(vaultFiles) + " names").c_str(), after,
                before, grown / static_cast<double>(nameBytes), nameBytes / 1024);
  }
  fs::remove_all(work);
  return 0;
}
