#ifndef TRESORIA_TESTS_SUPPORT_CRASH_CHILD_H_
#define TRESORIA_TESTS_SUPPORT_CRASH_CHILD_H_

#include <signal.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <functional>

#include "store/context.h"
#include "support/fault_env.h"
#include "support/test_env.h"

namespace tresoria::testing {

enum class ChildEnd { kKilled, kFinished, kThrew, kOther };

// A child that shares the parent's memory up to the kill needs fork, which
// Windows lacks; the sweeps that kill one skip there, saying this.
#ifdef _WIN32
inline constexpr bool kCanKillChild = false;
#else
inline constexpr bool kCanKillChild = true;
#endif
inline constexpr char kNoKillChild[] =
    "needs fork: the killed run shares the test's state up to its kill";

// Runs `run` in a forked child whose platform calls go through a FaultEnv
// that kills it (SIGKILL) right after its nth call, and tells how the child
// ended. The child leaves by _exit only, so the parent's folders survive it.
inline ChildEnd RunKilledAfterCall(int n, const StoreContext& base,
                                   const std::function<void(const StoreContext&)>& run) {
#ifdef _WIN32
  (void)n, (void)base, (void)run;
  return ChildEnd::kOther;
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
