#include "store/files/scramble.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace tresoria {
namespace {

// Sixteen bytes at a time in one SSE2 register (the x86-64 baseline); four
// of them per step so the loop's own overhead stays small. Written out with
// vector types so it is vectorised whatever the optimiser's cost model says.
typedef unsigned char Lane __attribute__((vector_size(16)));
constexpr size_t kStep = 4 * sizeof(Lane);

// Stops at the first non-zero step, so data that is not zero costs one
// compare per block unit.
bool AllZero(const unsigned char* data, size_t n) {
  size_t i = 0;
  for (; i + kStep <= n; i += kStep) {
    Lane a, b, c, d;
    std::memcpy(&a, data + i, sizeof a);
    std::memcpy(&b, data + i + 16, sizeof b);
    std::memcpy(&c, data + i + 32, sizeof c);
    std::memcpy(&d, data + i + 48, sizeof d);
    const Lane any = a | b | c | d;
    uint64_t halves[2];
    std::memcpy(halves, &any, sizeof halves);
    if ((halves[0] | halves[1]) != 0) return false;
  }
  for (; i < n; ++i) {
    if (data[i] != 0) return false;
  }
  return true;
}

// Writes one block whose first byte stands at `offset` of the file: zero
// units of `unit` bytes (the last one of the file `total` bytes long may be
// shorter) join the hole in *hole, the rest is appended in as few writes as
// the holes allow. A hole still open at the block's end is left to the next
// block (or the end of the stream) to close.
void AppendSparse(const unsigned char* data, size_t n, uint64_t offset, uint64_t total, size_t unit,
                  WritableFile& out, uint64_t* hole) {
  size_t dataStart = 0;  // where the bytes not yet written begin
  for (size_t i = 0; i < n;) {
    const size_t len = std::min(n - i, unit - static_cast<size_t>((offset + i) % unit));
    const bool whole = len == unit || ((offset + i) % unit == 0 && offset + i + len == total);
    if (whole && AllZero(data + i, len)) {
      if (i > dataStart) out.Append(reinterpret_cast<const char*>(data + dataStart), i - dataStart);
      *hole += len;
      dataStart = i + len;
    } else if (*hole > 0) {
      out.AppendZeros(*hole);
      *hole = 0;
    }
    i += len;
  }
  if (n > dataStart) out.Append(reinterpret_cast<const char*>(data + dataStart), n - dataStart);
}

// Runs a block's change on a thread of its own, one block at a time. The
// destructor waits for a change under way before the blocks can go.
class ChangeBeside {
 public:
  explicit ChangeBeside(const BlockChange& change) : change_(change), thread_([this] { Run(); }) {}
  ~ChangeBeside() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  ChangeBeside(const ChangeBeside&) = delete;
  ChangeBeside& operator=(const ChangeBeside&) = delete;

  void Start(unsigned char* data, size_t size) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      data_ = data;
      size_ = size;
      busy_ = true;
    }
    wake_.notify_all();
  }

  // Waits for the change started last; throws what it threw.
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return !busy_; });
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return busy_ || stop_; });
      if (!busy_) return;
      lock.unlock();
      std::exception_ptr error;
      try {
        change_(data_, size_);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      error_ = error;
      busy_ = false;
      wake_.notify_all();
    }
  }

  const BlockChange& change_;
  std::mutex mutex_;
  std::condition_variable wake_;
  unsigned char* data_ = nullptr;
  size_t size_ = 0;
  bool busy_ = false;
  bool stop_ = false;
  std::exception_ptr error_;
  std::thread thread_;  // last: it starts once the rest is made
};

}  // namespace

void ShiftBytes(unsigned char* data, size_t n, unsigned char delta) {
  const Lane add = Lane{} + delta;
  size_t i = 0;
  for (; i + kStep <= n; i += kStep) {
    Lane a, b, c, d;
    std::memcpy(&a, data + i, sizeof a);
    std::memcpy(&b, data + i + 16, sizeof b);
    std::memcpy(&c, data + i + 32, sizeof c);
    std::memcpy(&d, data + i + 48, sizeof d);
    a += add;
    b += add;
    c += add;
    d += add;
    std::memcpy(data + i, &a, sizeof a);
    std::memcpy(data + i + 16, &b, sizeof b);
    std::memcpy(data + i + 32, &c, sizeof c);
    std::memcpy(data + i + 48, &d, sizeof d);
  }
  for (; i < n; ++i) data[i] = static_cast<unsigned char>(data[i] + delta);
}

void StreamShifted(ReadableFile* in, WritableFile& out, unsigned char delta, uint64_t total,
                   const ProgressFn& progress, ZeroRuns zeros) {
  StreamChanged(
      in, out, [delta](unsigned char* data, size_t n) { ShiftBytes(data, n, delta); }, total,
      progress, zeros);
}

void StreamChanged(ReadableFile* in, WritableFile& out, const BlockChange& change, uint64_t total,
                   const ProgressFn& progress, ZeroRuns zeros, ChangeOn on) {
  auto buf = std::make_unique_for_overwrite<unsigned char[]>(kScrambleBlock);
  // Reserving the whole size first makes a full disk fail before the first
  // write, and spares the file system allocating blocks late, at the rename
  // (where replacing a file makes ext4 allocate them, a pause as long as the copy).
  // The holes of a sparse copy give their share back (AppendZeros).
  out.Preallocate(total);
  uint64_t done = 0;
  uint64_t hole = 0;
  // A hole never splits one of the file system's blocks; one larger than a
  // read block is made of read blocks, which punching frees where it can.
  const size_t unit =
      static_cast<size_t>(std::clamp<uint64_t>(out.BlockSize(), kHoleUnit / 8, kScrambleBlock));
  const auto put = [&](const unsigned char* data, size_t got) {
    if (zeros == ZeroRuns::kHoles) {
      AppendSparse(data, got, done, total, unit, out, &hole);
    } else {
      out.Append(reinterpret_cast<const char*>(data), got);
    }
    done += got;
  };
  const auto read = [in](unsigned char* data) {
    return in->Read(reinterpret_cast<char*>(data), kScrambleBlock);
  };
  if (on == ChangeOn::kThisThread || total <= kScrambleBlock) {
    while (true) {
      if (progress && !progress(done, total)) throw Cancelled();
      size_t got = read(buf.get());
      if (got == 0) break;
      change(buf.get(), got);
      put(buf.get(), got);
    }
  } else {
    auto next = std::make_unique_for_overwrite<unsigned char[]>(kScrambleBlock);
    // Made after the blocks, so gone (its change finished) before them.
    ChangeBeside beside(change);
    if (progress && !progress(done, total)) throw Cancelled();
    size_t got = read(buf.get());
    while (got > 0) {
      beside.Start(buf.get(), got);
      const size_t gotNext = read(next.get());
      beside.Wait();
      put(buf.get(), got);
      if (progress && !progress(done, total)) throw Cancelled();
      std::swap(buf, next);
      got = gotNext;
    }
  }
  if (hole > 0) out.AppendZeros(hole);
}

}  // namespace tresoria
