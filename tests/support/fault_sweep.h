#ifndef TRESORIA_TESTS_SUPPORT_FAULT_SWEEP_H_
#define TRESORIA_TESTS_SUPPORT_FAULT_SWEEP_H_

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/base/io_error.h"
#include "store/hold/context.h"
#include "support/fault_env.h"
#include "support/power_cut.h"
#include "support/test_env.h"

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

  // Whether a broken call was a removal (of a working file, say), or the look
  // at what a failed swap left under the working name (which may be the
  // user's file), which alone may leave a working file behind.
  bool RemoveWasBroken() const {
    if (fault.kind != FaultEnv::Kind::kErrno) return false;
    const auto& log = env.log();
    for (size_t i = static_cast<size_t>(call - 1); i < log.size(); ++i) {
      if (log[i] == "RemoveFile" || log[i] == "RemoveIn") return true;
      if (log[i] == "StatIn" && i > 0 && log[i - 1] == "ReplaceIn") return true;
      if (!fault.persist) break;
    }
    return false;
  }

  // Whether the one call broken was the removal of what a swap left under the
  // working name: the swap did happen, so the run may end as a success.
  bool BrokeOnlyTheLeftBehind() const {
    const auto& log = env.log();
    const size_t broken = static_cast<size_t>(call - 1);
    return fault.kind == FaultEnv::Kind::kErrno && !fault.persist && broken >= 1 &&
           broken < log.size() && log[broken - 1] == "ReplaceIn" && log[broken] == "RemoveIn";
  }
};

// What a sweep does on each run: setUp() (through the real platform, not
// counted), run(env) with the fault armed, then check(step). A sweep that
// broke fewer than `atLeast` calls fails: none passes by breaking nothing.
struct FaultSweep {
  std::function<void()> setUp;
  std::function<void(FaultEnv& env)> run;
  std::function<void(const SweepStep& step)> check;
  int atLeast = 1;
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
      FaultEnv env(testing::TestEnv());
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
  if (!::testing::Test::HasFatalFailure()) {
    EXPECT_GE(injected, sweep.atLeast) << "the sweep broke too few calls";
  }
  return injected;
}

// The run of a sweep over a scene (a StoreOnTempDir with Run(ctx), made anew
// for each run): the scene's operation with its calls through `env`.
template <class Scene>
std::function<void(FaultEnv& env)> RunScene(const std::optional<Scene>& scene) {
  return [&scene](FaultEnv& env) {
    StoreContext ctx = scene->ctx;
    ctx.env = &env;
    scene->Run(ctx);
  };
}

// One way the power can go (see PowerCutDisk).
struct PowerCut {
  const char* label;
  PowerCutDisk::Names names;
};

inline const std::vector<PowerCut>& PowerCuts() {
  static const std::vector<PowerCut> kCuts = {
      {"unsynced dropped", PowerCutDisk::Names::kDropUnsynced},
      {"names kept, unsynced bytes dropped", PowerCutDisk::Names::kKeepNames},
      {"names kept but the store's", PowerCutDisk::Names::kKeepNamesOutside},
  };
  return kCuts;
}

// How one run of a power-cut sweep went.
struct CutStep {
  const PowerCut& cut;
  int call;       // the power went right after this call
  bool finished;  // the run had ended before: the power went after it
};

// What a power-cut sweep does on each run: setUp() (real platform, counted
// as on the device), run(env), then the folders are made to hold what the
// cut left and check(step) looks at them, as the next start would.
struct PowerCutSweep {
  std::function<void()> setUp;
  // The folders the run writes in; `store` is the store's own.
  std::function<std::vector<std::string>()> folders;
  std::function<std::string()> store;
  std::function<std::string()> shadow;  // a spare folder on the same device
  std::function<void(FaultEnv& env)> run;
  std::function<void(const CutStep& step)> check;
  int atLeast = 1;  // the fewest cuts, before the run's end, the sweep must make
};

// A power-cut sweep over a scene: its store folder is the store's, its
// shadow a folder of its own.
template <class Scene>
PowerCutSweep ScenePowerCutSweep(std::optional<Scene>& scene, std::function<void()> setUp,
                                 std::function<std::vector<std::string>()> folders,
                                 std::function<void(const CutStep& step)> check, int atLeast = 1) {
  return {.setUp = std::move(setUp),
          .folders = std::move(folders),
          .store = [&scene] { return scene->ctx.paths.dir; },
          .shadow = [&scene] { return scene->dir / "shadow"; },
          .run = RunScene(scene),
          .check = std::move(check),
          .atLeast = atLeast};
}

// For each way of cutting, cuts the power after call 1 of the run, then after
// call 2, and so on; once the run ends before the armed call, the power goes
// after the whole run, whose effect must then last. Returns the cuts made
// before the run's end.
inline int ForEachPowerCut(const std::vector<PowerCut>& cuts, const PowerCutSweep& sweep,
                           int maxCalls = 1000) {
  int made = 0;
  for (const PowerCut& cut : cuts) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(cut.label) + ", power cut after call " + std::to_string(n));
      sweep.setUp();
      PowerCutDisk disk(sweep.folders(), sweep.shadow(), cut.names, sweep.store());
      disk.Start();
      FaultEnv env(testing::TestEnv());
      env.Watch(&disk);
      env.Arm(FaultEnv::Kind::kPowerCut, n);
      try {
        sweep.run(env);
      } catch (const StoreFailure&) {
        // After the cut every call fails; the run may say so.
      }
      env.Disarm();
      const bool finished = !disk.cut();
      if (finished) disk.Cut();
      disk.Restore();
      if (!finished) ++made;
      sweep.check(CutStep{cut, n, finished});
      if (finished || ::testing::Test::HasFatalFailure()) break;
      if (n >= maxCalls) {
        ADD_FAILURE() << "the sweep did not end after " << maxCalls << " calls";
        break;
      }
    }
    if (::testing::Test::HasFatalFailure()) break;
  }
  if (!::testing::Test::HasFatalFailure()) {
    EXPECT_GE(made, sweep.atLeast) << "the sweep cut the power too few times";
  }
  return made;
}

}  // namespace tresoria::testing

#endif  // TRESORIA_TESTS_SUPPORT_FAULT_SWEEP_H_
