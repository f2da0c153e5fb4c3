#ifndef TRESORIA_TESTS_SUPPORT_CRASH_CHILD_H_
#define TRESORIA_TESTS_SUPPORT_CRASH_CHILD_H_

#ifdef _WIN32
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <functional>

#include "store/context.h"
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

}  // namespace tresoria::testing

#endif  // TRESORIA_TESTS_SUPPORT_CRASH_CHILD_H_
