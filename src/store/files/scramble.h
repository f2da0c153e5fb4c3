#ifndef TRESORIA_STORE_FILES_SCRAMBLE_H_
#define TRESORIA_STORE_FILES_SCRAMBLE_H_

#include <cstddef>
#include <cstdint>
#include <functional>

#include "store/base/progress.h"
#include "store/platform/open_files.h"

namespace tresoria {

// Added to every byte when locking, subtracted when unlocking (mod 256).
constexpr unsigned char ScrambleConstant = 0x5A;

// Size of the blocks a file is streamed in: memory stays constant whatever
// the file's size. Small enough to stay in the CPU's cache between the read,
// the shift and the write (a 1 MiB block measured five times slower).
constexpr size_t kScrambleBlock = 128 << 10;

// Adds `delta` to each of the n bytes, modulo 256.
void ShiftBytes(unsigned char* data, size_t n, unsigned char delta);

// What becomes of whole runs of zero bytes in the output.
enum class ZeroRuns {
  kWritten,  // written out
  kHoles,    // left as holes, so a sparse file stays sparse
};

// The unit a run of zeros is counted in: a file system block
// (WritableFile::BlockSize, from 512 bytes to kScrambleBlock), aligned to the
// file's start, so a hole never splits one. The last block of the file
// counts whole where it is shorter. This is the common block size.
constexpr size_t kHoleUnit = 4096;

// Copies `in` to `out` with every byte shifted by `delta`, block by block.
// Asks `progress` (when set) before the first block and after each one how
// far it is; a false answer throws Cancelled before anything more is written.
void StreamShifted(ReadableFile* in, WritableFile& out, unsigned char delta, uint64_t total,
                   const ProgressFn& progress, ZeroRuns zeros = ZeroRuns::kWritten);

// The same with any change made to each block where it stands (sealing,
// say) in place of the shift, in order, one block at a time.
using BlockChange = std::function<void(unsigned char* data, size_t size)>;
// Where the change runs. kBeside: on a second thread, a block's change
// while the next block is read and the one before is written (two blocks
// held, so memory stays constant), for a change that costs as much as the
// reads and writes. Every call on `in` and `out` stays on the calling thread.
enum class ChangeOn { kThisThread, kBeside };
void StreamChanged(ReadableFile* in, WritableFile& out, const BlockChange& change, uint64_t total,
                   const ProgressFn& progress, ZeroRuns zeros = ZeroRuns::kWritten,
                   ChangeOn on = ChangeOn::kThisThread);

}  // namespace tresoria

#endif  // TRESORIA_STORE_FILES_SCRAMBLE_H_
