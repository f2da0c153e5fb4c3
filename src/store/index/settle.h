#ifndef TRESORIA_STORE_INDEX_SETTLE_H_
#define TRESORIA_STORE_INDEX_SETTLE_H_

#include <cstdint>
#include <ctime>

namespace tresoria {

// Whether times a file system gave (nanoseconds since 1970) lie a few
// seconds or more before `now`: a later change cannot share them, however
// coarse the clock the file system stamps with. Times of the last seconds,
// or of the future after the clock was set back, never stand as proof that
// nothing changed since they were taken.
bool SettledBy(int64_t modifiedNs, int64_t changedNs, std::time_t now);

}  // namespace tresoria

#endif  // TRESORIA_STORE_INDEX_SETTLE_H_
