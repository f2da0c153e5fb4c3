// The program itself, started on a throwaway HOME whose store was spoilt in
// ways that once hung start-up before the first window: it must reach its
// event loop at once (the window, or the error box, is up), without
// following a link out of the store or chmodding anything, and it must have
// given up core files by then.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "app/startup.h"
#include "support/temp_dir.h"

namespace tresoria {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

std::string ProcFile(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The line of /proc/PID/status that starts with `key`, or "".
std::string StatusLine(pid_t pid, const std::string& key) {
  std::istringstream status(ProcFile(pid, "status"));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key)) return line;
  }
  return "";
}

// Whether the main thread sleeps in the event loop's wait, rather than in an
// open or a read of a store file.
bool WaitsForEvents(pid_t pid) {
  const std::string call = ProcFile(pid, "syscall");
  if (call.empty() || call == "running\n") return false;
  const long nr = std::stol(call);
  for (long waiting : {long{SYS_poll}, long{SYS_ppoll}, long{SYS_select}, long{SYS_pselect6},
                       long{SYS_epoll_wait}, long{SYS_epoll_pwait}}) {
    if (nr == waiting) return true;
  }
  return false;
}

class Program {
 public:
  explicit Program(const std::string& home) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      // Local time must not be UTC; a POSIX rule needs no time zone files.
      ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
      ::execl(TRESORIA_PROGRAM, TRESORIA_PROGRAM, static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Program() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

  // Whether the program waits for events, steadily, within `limit`.
  bool ReachesItsEventLoop(std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    int steady = 0;
    while (std::chrono::steady_clock::now() < end) {
      steady = WaitsForEvents(pid_) ? steady + 1 : 0;
      if (steady == 5) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  pid_t pid_;
};

struct StartCase {
  const char* label;
  // Spoils the store in `store`; `outside` is a folder beside it.
  std::function<void(const std::string& store, const std::string& outside)> spoil;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.label; }

class StartUpTest : public ::testing::TestWithParam<StartCase> {
 protected:
  void SetUp() override {
    // The syscall a process waits in is visible to root (CI) alone once the
    // process is non-dumpable.
    if (::geteuid() != 0) GTEST_SKIP() << "reading a non-dumpable process's state needs root";
  }
};

TEST_P(StartUpTest, ShowsAtOnceFollowsNothingAndLeavesNoCore) {
  TempDir dir;
  const std::string home = dir / "home";
  const std::string store = home + "/.local/share/tresoria";
  const std::string outside = dir / "outside";
  fs::create_directories(store);
  fs::create_directories(outside);
  ::chmod(store.c_str(), 0700);
  ::chmod(outside.c_str(), 0755);
  WriteAll(outside + "/shared.txt", "someone's\r\n");
  ::chmod((outside + "/shared.txt").c_str(), 0644);
  GetParam().spoil(store, outside);

  Program program(home);
  EXPECT_TRUE(program.ReachesItsEventLoop(std::chrono::seconds(10)))
      << "still in: " << ProcFile(program.pid(), "syscall");
  EXPECT_NE(ProcFile(program.pid(), "limits").find("Max core file size        0"),
            std::string::npos);
  // The text layout of one huge line took gigabytes; 300 MB is far above
  // what the screens need.
  const std::string hwm = StatusLine(program.pid(), "VmHWM:");
  ASSERT_FALSE(hwm.empty());
  EXPECT_LT(std::stol(hwm.substr(6)), 300 * 1024) << hwm;

  EXPECT_EQ(ReadAll(outside + "/shared.txt"), "someone's\r\n");
  struct stat st;
  ASSERT_EQ(::stat(outside.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
}

const auto kFifoAt = [](const char* name) {
  return [name](const std::string& store, const std::string&) {
    ASSERT_EQ(::mkfifo((store + "/" + name).c_str(), 0600), 0);
  };
};

INSTANTIATE_TEST_SUITE_P(
    Stores, StartUpTest,
    ::testing::Values(StartCase{"Untouched", [](const std::string&, const std::string&) {}},
                      StartCase{"FifoAsLog", kFifoAt("shell.ith")},
                      StartCase{"FifoAsIndex", kFifoAt("vault.dat")},
                      StartCase{"ThirtyMegabyteLogLine",
                                [](const std::string& store, const std::string&) {
                                  WriteAll(store + "/shell.ith",
                                           std::string(30 << 20, '7') + "\r\n");
                                }},
                      StartCase{"ThirtyMegabyteIndexLine",
                                [](const std::string& store, const std::string&) {
                                  WriteAll(store + "/vault.dat",
                                           std::string(30 << 20, 'n') + "\r\n");
                                }},
                      StartCase{"LogLinkedOutOfTheStore",
                                [](const std::string& store, const std::string& outside) {
                                  fs::create_symlink(outside + "/shared.txt", store + "/shell.ith");
                                }},
                      StartCase{"StoreFolderLinkedToASharedOne",
                                [](const std::string& store, const std::string& outside) {
                                  fs::remove(store);
                                  fs::create_directory_symlink(outside, store);
                                }}),
    [](const auto& info) { return std::string(info.param.label); });

// What start-up does first: no core file, and no tracing by the user's other
// processes, which could read the code out of memory.
TEST(UndumpableTest, MakesTheProcessNonDumpable) {
  // In a child, so that the test process stays debuggable.
  const pid_t pid = ::fork();
  if (pid == 0) {
    rlimit core{};
    const bool ok = MakeUndumpable() && ::prctl(PR_GET_DUMPABLE) == 0 &&
                    ::getrlimit(RLIMIT_CORE, &core) == 0 && core.rlim_cur == 0 &&
                    core.rlim_max == 0;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace tresoria
