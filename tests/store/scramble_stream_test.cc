// Streams 5 GiB through the scrambler without a disk: a reader that makes
// its bytes as they are asked for and a writer that only checks and counts.
// Sizes and progress must pass 4 GiB without wrapping, and memory must stay
// what one block needs.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>

#include "store/locking.h"
#include "store/scramble.h"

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

long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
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

}  // namespace
}  // namespace tresoria
