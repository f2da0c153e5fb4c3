#ifndef TRESORIA_STORE_HOLD_SWEEP_H_
#define TRESORIA_STORE_HOLD_SWEEP_H_

#include "store/hold/context.h"

namespace tresoria {

// Removes working files that a killed run left: those in the store directory
// and those the in-flight record names beside the user's files.
void SweepStoreDir(const StoreContext& ctx);

}  // namespace tresoria

#endif  // TRESORIA_STORE_HOLD_SWEEP_H_
