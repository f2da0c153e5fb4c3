#ifndef TRESORIA_TESTS_SUPPORT_CRASH_CHILD_H_
#define TRESORIA_TESTS_SUPPORT_CRASH_CHILD_H_

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "store/context.h"
#include "support/fault_env.h"

namespace tresoria::testing {

enum class ChildEnd { kKilled, kFinished, kThrew, kOther };

// Runs `run` in a forked child whose platform calls go through a FaultEnv
// that kills it (SIGKILL) right after its nth call, and tells how the child
// ended. The child leaves by _exit only, so the parent's folders survive it.
inline ChildEnd RunKilledAfterCall(int n, const StoreContext& base,
                                   const std::function<void(const StoreContext&)>& run) {
  const pid_t pid = ::fork();
  if (pid < 0) return ChildEnd::kOther;
  if (pid == 0) {
    FaultEnv env(Env::Default());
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
}

}  // namespace tresoria::testing

#endif  // TRESORIA_TESTS_SUPPORT_CRASH_CHILD_H_
