// Streams 5 GiB through the scrambler without a disk: a reader that makes
// its bytes as they are asked for and a writer that only checks and counts.
// Sizes and progress must pass 4 GiB without wrapping, and memory must stay
// what one block needs.

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
// clang-format off
#include <psapi.h>
// clang-format on
#else
#include <sys/resource.h>
#endif

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "store/base/io_error.h"
#include "store/base/progress.h"
#include "store/files/scramble.h"
#include "store/vault/locking.h"

namespace tresoria {
namespace {

constexpr uint64_t kTotal = 5ull << 30;

// Byte at `offset` of the made-up file: one value per 64 KiB run, so a
// block is made with a memset or two and a lost or repeated run shows.
unsigned char ByteAt(uint64_t offset) { return static_cast<unsigned char>(offset >> 16); }

class MadeUpFile final : public ReadableFile {
 public:
  size_t Read(char* buf, size_t n) override {
    const size_t got = static_cast<size_t>(std::min<uint64_t>(n, kTotal - offset_));
    size_t done = 0;
    while (done < got) {
      const uint64_t at = offset_ + done;
      const size_t run =
          static_cast<size_t>(std::min<uint64_t>(got - done, (((at >> 16) + 1) << 16) - at));
      std::memset(buf + done, ByteAt(at), run);
      done += run;
    }
    offset_ += got;
    return got;
  }
  FileInfo Info() override {
    FileInfo info;
    info.kind = FileKind::kRegular;
    info.size = kTotal;
    return info;
  }
  void Close() override {}
  std::intptr_t NativeHandle() const override { return -1; }

 private:
  uint64_t offset_ = 0;
};

// Checks the first and last byte of every write against the plain byte
// plus the constant, and counts.
class CheckingSink final : public WritableFile {
 public:
  void Append(const char* data, size_t n) override {
    if (n == 0) return;
    const auto first = static_cast<unsigned char>(data[0]);
    const auto last = static_cast<unsigned char>(data[n - 1]);
    if (first != static_cast<unsigned char>(ByteAt(written) + ScrambleConstant) ||
        last != static_cast<unsigned char>(ByteAt(written + n - 1) + ScrambleConstant)) {
      ++wrongBytes;
    }
    written += n;
    ++appends;
  }
  void Preallocate(uint64_t size) override { reserved = size; }
  void Sync() override {}
  void Close() override {}
  std::intptr_t NativeHandle() const override { return -1; }

  uint64_t written = 0;
  uint64_t reserved = 0;
  uint64_t appends = 0;
  uint64_t wrongBytes = 0;
};

std::string Shifted(std::string s) {
  for (char& ch : s) ch = static_cast<char>(static_cast<unsigned char>(ch) + ScrambleConstant);
  return s;
}

long PeakRssKiB() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return static_cast<long>(counters.PeakWorkingSetSize / 1024);
#else
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
#endif
}

TEST(ScrambleStreamTest, FiveGibibytesInConstantMemoryWithoutWrapping) {
  MadeUpFile in;
  CheckingSink out;
  uint64_t lastDone = 0, calls = 0;
  bool backwards = false, sawTotal = true;
  const long rssBefore = PeakRssKiB();
  StreamShifted(&in, out, ScrambleConstant, kTotal, [&](uint64_t done, uint64_t total) {
    backwards = backwards || done < lastDone;
    sawTotal = sawTotal && total == kTotal;
    lastDone = done;
    ++calls;
    return true;
  });
  const long grownKiB = PeakRssKiB() - rssBefore;

  EXPECT_EQ(out.reserved, kTotal);
  EXPECT_EQ(out.written, kTotal);
  EXPECT_EQ(out.wrongBytes, 0u);
  EXPECT_EQ(lastDone, kTotal);
  EXPECT_FALSE(backwards);
  EXPECT_TRUE(sawTotal);
  EXPECT_EQ(calls, out.appends + 1);
  EXPECT_EQ(out.appends, kTotal / kScrambleBlock);
  // One block and change, far from the 5 GiB that went through.
  EXPECT_LT(grownKiB, 16 * 1024) << "peak memory grew by " << grownKiB << " KiB";
}

// Unlocking leaves whole zero units as holes: the bytes come out the same,
// and the holes are exactly the aligned all-zero units of the file system's
// block size (the file's last one whole however short), across blocks too.
struct HoleCase {
  const char* label;
  std::vector<std::pair<char, size_t>> layout;  // runs of 'd' data or 'z' zeros
  size_t readSize;
  uint64_t holeBytes;
  uint64_t blockSize = 4096;
};

void PrintTo(const HoleCase& c, std::ostream* os) { *os << c.label; }

class ChunkedFile final : public ReadableFile {
 public:
  ChunkedFile(std::string bytes, size_t chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}
  size_t Read(char* buf, size_t n) override {
    const size_t got = std::min({n, chunk_, bytes_.size() - at_});
    std::memcpy(buf, bytes_.data() + at_, got);
    at_ += got;
    return got;
  }
  FileInfo Info() override { return {}; }
  void Close() override {}
  std::intptr_t NativeHandle() const override { return -1; }

 private:
  std::string bytes_;
  size_t chunk_;
  size_t at_ = 0;
};

class HoleSink final : public WritableFile {
 public:
  explicit HoleSink(uint64_t block) : block_(block) {}
  uint64_t BlockSize() const override { return block_; }
  void Append(const char* data, size_t n) override { out.append(data, n); }
  void AppendZeros(uint64_t n) override {
    out.append(n, '\0');
    holes += n;
  }
  void Preallocate(uint64_t size) override { reserved = size; }
  void Sync() override {}
  void Close() override {}
  std::intptr_t NativeHandle() const override { return -1; }

  std::string out;
  uint64_t holes = 0;
  uint64_t reserved = 0;

 private:
  uint64_t block_;
};

class HoleTest : public ::testing::TestWithParam<HoleCase> {};

TEST_P(HoleTest, ZeroUnitsBecomeHolesAndTheBytesStayTheSame) {
  const HoleCase& c = GetParam();
  std::string plain;
  for (const auto& [kind, n] : c.layout) {
    for (size_t i = 0; i < n; ++i) plain += kind == 'z' ? '\0' : static_cast<char>(1 + i % 255);
  }
  ChunkedFile in(Shifted(plain), c.readSize);
  HoleSink out(c.blockSize);
  StreamShifted(&in, out, static_cast<unsigned char>(-ScrambleConstant), plain.size(), nullptr,
                ZeroRuns::kHoles);
  EXPECT_TRUE(out.out == plain);
  EXPECT_EQ(out.holes, c.holeBytes);
  EXPECT_EQ(out.reserved, plain.size());  // a full disk still shows first
}

// A change run beside the reads and writes sees the blocks in order and
// gives what the same change on one thread gives: bytes, holes, and the
// progress asked at the same points; a cancel stops it at the same block, and
// a change that throws ends the copy with its failure.
TEST(ChangeBesideTest, SameBytesHolesAndProgressAsOnOneThread) {
  std::string plain;
  for (size_t i = 0; i < 5 * kScrambleBlock + 777; ++i) {
    plain += (i / 50000) % 2 == 0 ? static_cast<char>(1 + i % 251) : '\0';
  }
  struct Run {
    std::string out;
    uint64_t holes = 0;
    std::vector<uint64_t> asked;
  };
  const auto run = [&](ChangeOn on, ZeroRuns zeros, int cancelAt) {
    Run r;
    ChunkedFile in(plain, 70000);  // reads that straddle blocks
    HoleSink out(4096);
    // Order-dependent, as a cipher's stream is: each byte changes by how
    // many bytes came before it (zeros stay, so that holes can show).
    uint64_t seen = 0;
    const BlockChange change = [&seen](unsigned char* data, size_t n) {
      for (size_t i = 0; i < n; ++i) {
        if (data[i] != 0) data[i] = static_cast<unsigned char>(1 + (data[i] + seen + i) % 250);
      }
      seen += n;
    };
    try {
      StreamChanged(
          &in, out, change, plain.size(),
          [&](uint64_t done, uint64_t) {
            r.asked.push_back(done);
            return static_cast<int>(r.asked.size()) != cancelAt;
          },
          zeros, on);
    } catch (const Cancelled&) {
      r.asked.push_back(~uint64_t{0});
    }
    r.out = out.out;
    r.holes = out.holes;
    return r;
  };
  for (const ZeroRuns zeros : {ZeroRuns::kWritten, ZeroRuns::kHoles}) {
    for (const int cancelAt : {0, 1, 3}) {
      SCOPED_TRACE(std::to_string(cancelAt) + (zeros == ZeroRuns::kHoles ? " holes" : ""));
      const Run one = run(ChangeOn::kThisThread, zeros, cancelAt);
      const Run beside = run(ChangeOn::kBeside, zeros, cancelAt);
      EXPECT_TRUE(one.out == beside.out);
      EXPECT_EQ(one.holes, beside.holes);
      EXPECT_EQ(one.asked, beside.asked);
      if (cancelAt == 0) {
        EXPECT_EQ(one.out.size(), plain.size());
        if (zeros == ZeroRuns::kHoles) {
          EXPECT_GT(one.holes, 0u);
        }
      }
    }
  }

  ChunkedFile in(plain, kScrambleBlock);
  HoleSink out(4096);
  int blocks = 0;
  const BlockChange failing = [&blocks](unsigned char*, size_t) {
    if (++blocks == 3) throw IoError::Other(ErrorKind::kOther, 5, "change");
  };
  EXPECT_THROW(StreamChanged(&in, out, failing, plain.size(), nullptr, ZeroRuns::kWritten,
                             ChangeOn::kBeside),
               IoError);
  EXPECT_EQ(out.out.size(), 2 * kScrambleBlock) << "nothing of the failed block is written";
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, HoleTest,
    ::testing::Values(
        // Zeros from 4096 to 304096: the units up to 303104 are whole.
        HoleCase{"AcrossBlocks", {{'d', 4096}, {'z', 300000}, {'d', 10}}, kScrambleBlock, 299008},
        HoleCase{"EndsInAHole", {{'d', 4096}, {'z', 8192}}, kScrambleBlock, 8192},
        HoleCase{"OnlyZeros", {{'z', 3 * kScrambleBlock}}, kScrambleBlock, 3 * kScrambleBlock},
        HoleCase{"PartUnitsAreWritten", {{'d', 1}, {'z', 8190}, {'d', 1}}, kScrambleBlock, 0},
        HoleCase{"ZeroTailShorterThanAUnit", {{'z', 4096}, {'z', 100}}, kScrambleBlock, 4196},
        HoleCase{
            "DataTailShorterThanAUnit", {{'z', 4096}, {'z', 99}, {'d', 1}}, kScrambleBlock, 4096},
        // Blocks of 1 KiB: the zeros from 1000 to 5000 hold three whole ones.
        HoleCase{"SmallBlocks", {{'d', 1000}, {'z', 4000}, {'d', 1}}, kScrambleBlock, 3072, 1024},
        // Blocks of 64 KiB: only the last, short one is all zeros.
        HoleCase{"LargeBlocks", {{'d', 1}, {'z', 100000}}, kScrambleBlock, 34465, 65536},
        HoleCase{"ShortReads", {{'d', 10}, {'z', 20000}, {'d', 10}}, 1000, 0},
        // Only the unit at 12288 lies whole inside one 6000-byte read, and the
        // file's last, short one (from 24576) inside the last read.
        HoleCase{"OddReadsStayAligned", {{'d', 5000}, {'z', 20000}}, 6000, 4096 + 424}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace tresoria
