#ifndef TRESORIA_TESTS_SUPPORT_CRASH_CHILD_H_
#define TRESORIA_TESTS_SUPPORT_CRASH_CHILD_H_

#ifdef _WIN32
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#else
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <functional>
#include <string>

#include "store/hold/context.h"
#include "support/fault_env.h"
#include "support/test_env.h"

namespace tresoria::testing {

enum class ChildEnd { kKilled, kFinished, kThrew, kOther };

// Runs `run` as if in a child killed right after its nth platform call, and
// tells how it ended.
//
// POSIX forks a child whose calls go through a FaultEnv that kills it
// (SIGKILL); it leaves by _exit only, so the parent's folders survive it.
// Windows has no fork: the run goes on in this process, but from the nth call
// on no call reaches the platform (FaultEnv::kFreeze), so the folders hold
// what the kill would leave. What the frozen run reports afterwards a killed
// child would never have said, so its test failures are dropped.
inline ChildEnd RunKilledAfterCall(int n, const StoreContext& base,
                                   const std::function<void(const StoreContext&)>& run) {
#ifdef _WIN32
  FaultEnv env(testing::TestEnv());
  StoreContext ctx = base;
  ctx.env = &env;
  env.Arm(FaultEnv::Kind::kFreeze, n);
  bool threw = false;
  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter intercept(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    try {
      run(ctx);
    } catch (...) {
      threw = true;
    }
  }
  env.Disarm();
  if (env.fired() > 0) return ChildEnd::kKilled;
  for (int i = 0; i < failures.size(); ++i) {
    const auto& f = failures.GetTestPartResult(i);
    ADD_FAILURE_AT(f.file_name() ? f.file_name() : "?", f.line_number()) << f.message();
  }
  return threw ? ChildEnd::kThrew : ChildEnd::kFinished;
#else
  const pid_t pid = ::fork();
  if (pid < 0) return ChildEnd::kOther;
  if (pid == 0) {
    FaultEnv env(testing::TestEnv());
    StoreContext ctx = base;
    ctx.env = &env;
    env.Arm(FaultEnv::Kind::kCrash, n);
    try {
      run(ctx);
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return ChildEnd::kOther;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return ChildEnd::kKilled;
  if (WIFEXITED(status)) return WEXITSTATUS(status) == 0 ? ChildEnd::kFinished : ChildEnd::kThrew;
  return ChildEnd::kOther;
#endif
}

// How one run of a kill sweep went.
struct KillStep {
  int call;       // the run was killed right after this call
  bool finished;  // the run had ended before: nothing was killed
};

// What a kill sweep does on each run: setUp() makes the scene anew and gives
// the context the run starts from, run(ctx) is killed after the armed call,
// then check(step) looks at what is left, as the next start would. A sweep
// with fewer than `atLeast` kills fails: none passes by killing nothing.
struct KillSweep {
  std::function<StoreContext()> setUp;
  std::function<void(const StoreContext& ctx)> run;
  std::function<void(const KillStep& step)> check;
  int atLeast = 1;
};

// Kills the run right after call 1, then after call 2, and so on, until a
// run ends before the armed call; that last, whole run is checked too. Beside
// ForEachFault and ForEachPowerCut. Returns the kills made.
inline int ForEachKill(const KillSweep& sweep, int maxCalls = 1000) {
  int kills = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("killed after call " + std::to_string(n));
    const StoreContext base = sweep.setUp();
    const ChildEnd end = RunKilledAfterCall(n, base, sweep.run);
    const bool finished = end == ChildEnd::kFinished;
    if (!finished) {
      if (end != ChildEnd::kKilled) {
        ADD_FAILURE() << "the run ended neither killed nor whole";
        break;
      }
      ++kills;
    }
    sweep.check(KillStep{n, finished});
    if (finished || ::testing::Test::HasFatalFailure()) break;
    if (n >= maxCalls) {
      ADD_FAILURE() << "the sweep did not end after " << maxCalls << " calls";
      break;
    }
  }
  if (!::testing::Test::HasFatalFailure()) {
    EXPECT_GE(kills, sweep.atLeast) << "the sweep killed too few runs";
  }
  return kills;
}

}  // namespace tresoria::testing

#endif  // TRESORIA_TESTS_SUPPORT_CRASH_CHILD_H_
