#ifndef TRESORIA_TESTS_SUPPORT_FAULT_SWEEP_H_
#define TRESORIA_TESTS_SUPPORT_FAULT_SWEEP_H_

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "store/io_error.h"
#include "support/fault_env.h"

namespace tresoria::testing {

// One way of breaking calls: how, with which error, and whether every call
// from the broken one on fails too.
struct Fault {
  const char* label;
  FaultEnv::Kind kind;
  int err = EIO;
  bool persist = false;
};

// The six faults most sweeps run through.
inline const std::vector<Fault>& CommonFaults() {
  static const std::vector<Fault> kFaults = {
      {"EIO once", FaultEnv::Kind::kErrno, EIO, false},
      {"EIO onward", FaultEnv::Kind::kErrno, EIO, true},
      {"ENOSPC once", FaultEnv::Kind::kErrno, ENOSPC, false},
      {"ENOSPC onward", FaultEnv::Kind::kErrno, ENOSPC, true},
      {"short write once", FaultEnv::Kind::kShortWrite, EIO, false},
      {"short write onward", FaultEnv::Kind::kShortWrite, EIO, true},
  };
  return kFaults;
}

// How one run of a sweep went.
struct SweepStep {
  const Fault& fault;
  int call;     // the call number the fault was armed at
  bool failed;  // the run ended in a StoreFailure
  bool fired;   // the fault broke at least one call
  bool clean;   // the run made fewer calls than `call`: nothing was broken
  const FaultEnv& env;

  // Whether a broken call was a removal (of a working file, say), which alone
  // may leave a working file behind.
  bool RemoveWasBroken() const {
    if (fault.kind != FaultEnv::Kind::kErrno) return false;
    const auto& log = env.log();
    for (size_t i = static_cast<size_t>(call - 1); i < log.size(); ++i) {
      if (log[i] == "RemoveFile") return true;
      if (!fault.persist) break;
    }
    return false;
  }
};

// What a sweep does on each run: setUp() (through the real platform, not
// counted), run(env) with the fault armed, then check(step).
struct FaultSweep {
  std::function<void()> setUp;
  std::function<void(FaultEnv& env)> run;
  std::function<void(const SweepStep& step)> check;
};

// For each fault, breaks call 1 of the run, then call 2, and so on, until a
// run no longer reaches the armed call; that last, clean run is checked too.
// Stops at a fatal failure or after `maxCalls`. Returns how many runs had a
// call broken.
inline int ForEachFault(const std::vector<Fault>& faults, const FaultSweep& sweep,
                        int maxCalls = 1000) {
  int injected = 0;
  for (const Fault& fault : faults) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(fault.label) + " at call " + std::to_string(n));
      if (sweep.setUp) sweep.setUp();
      FaultEnv env(Env::Default());
      env.Arm(fault.kind, n, fault.err, fault.persist);
      bool failed = false;
      try {
        sweep.run(env);
      } catch (const StoreFailure&) {
        failed = true;
      }
      env.Disarm();
      const bool clean = env.calls() < n;
      if (env.fired() > 0) ++injected;
      sweep.check(SweepStep{fault, n, failed, env.fired() > 0, clean, env});
      if (clean || ::testing::Test::HasFatalFailure()) break;
      if (n >= maxCalls) {
        ADD_FAILURE() << "the sweep did not end after " << maxCalls << " calls";
        break;
      }
    }
    if (::testing::Test::HasFatalFailure()) break;
  }
  return injected;
}

}  // namespace tresoria::testing

#endif  // TRESORIA_TESTS_SUPPORT_FAULT_SWEEP_H_
