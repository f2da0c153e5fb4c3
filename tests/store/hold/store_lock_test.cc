// Two processes on one store: each operation holds the store for its whole
// run, so neither loses the other's index lines nor unlocks a file twice.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "store/base/io_error.h"
#include "store/files/scramble.h"
#include "store/index/vault_index.h"
#include "store/vault/locking.h"
#include "support/file_state.h"
#include "support/store_fixture.h"
#include "support/store_probe.h"
#include "support/temp_dir.h"

namespace tresoria {
namespace {

namespace fs = std::filesystem;
using testing::Pattern;
using testing::ReadAll;
using testing::WriteAll;

// Runs `work` in a forked child; returns its pid. The child exits 0 when
// `work` returned, 1 when it threw.
pid_t Spawn(const std::function<void()>& work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    try {
      work();
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  return pid;
}

int ExitOf(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class StoreLockTest : public testing::StoreTest {
 protected:
  StoreLockTest() {
    ctx_.durable = false;  // what is tested is who goes when, not the device
    EnsureIndex(ctx_);
  }
};

TEST_F(StoreLockTest, TwoProcessesAddingAndRemovingAtOnceLoseNothing) {
  constexpr int kPerProcess = 200;
  std::map<std::string, std::string> plain;
  for (const char* side : {"a", "b"}) {
    fs::create_directory(dir_ / side);
    for (int i = 0; i < kPerProcess; ++i) {
      const std::string path = dir_ / (std::string(side) + "/f" + std::to_string(i));
      plain[path] = Pattern(64 + static_cast<size_t>(i)) + side;
    }
  }
  const auto filesOf = [&](const std::string& side) {
    std::vector<std::string> out;
    for (const auto& [path, bytes] : plain) {
      if (side.empty() || path.starts_with(dir_ / side)) out.push_back(path);
    }
    return out;
  };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (const auto& [path, bytes] : plain) WriteAll(path, bytes);

    // Each adds its own files, at the same time.
    std::vector<pid_t> adders;
    for (const char* side : {"a", "b"}) {
      adders.push_back(Spawn([&, side] {
        for (const auto& path : filesOf(side)) {
          if (AddToVault(ctx_, path) != AddResult::Added) ::_exit(2);
        }
      }));
    }
    for (pid_t pid : adders) ASSERT_EQ(ExitOf(pid), 0);
    auto lines = testing::IndexLines(ctx_);
    ASSERT_EQ(lines.size(), plain.size());
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, filesOf(""));  // each once

    // Both take every file out, at the same time: one of them unlocks each,
    // the other finds it out of the vault already.
    std::vector<pid_t> removers;
    for (int i = 0; i < 2; ++i) {
      removers.push_back(Spawn([&] {
        for (const auto& path : filesOf("")) {
          try {
            RemoveFromVault(ctx_, path);
          } catch (const Refusal&) {
          }
        }
      }));
    }
    for (pid_t pid : removers) ASSERT_EQ(ExitOf(pid), 0);
    EXPECT_TRUE(testing::IndexLines(ctx_).empty());
    for (const auto& [path, bytes] : plain) {
      ASSERT_EQ(ReadAll(path), bytes) << path;
    }
  }
}

// While another process holds the store, the hook is asked to wait; its
// Cancel gives up with nothing changed, and a wait that lasts takes the store
// once the other lets go.
TEST_F(StoreLockTest, WaitsThroughTheHookWhileAnotherProcessHoldsTheStore) {
  const std::string file = dir_ / "f";
  WriteAll(file, "plain");
  int toChild[2], fromChild[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(fromChild), 0);
  const pid_t holder = Spawn([&] {
    auto lock = Env::Default()->LockStore(ctx_.paths.dir, /*wait=*/true);
    char c = 'h';
    if (::write(fromChild[1], &c, 1) != 1) ::_exit(2);
    if (::read(toChild[0], &c, 1) != 1) ::_exit(2);  // held until told
  });
  char c;
  ASSERT_EQ(::read(fromChild[0], &c, 1), 1);

  int waits = 0;
  ctx_.waitForStore = [&](const std::function<bool()>&) {
    ++waits;
    throw Cancelled();
  };
  EXPECT_THROW(AddToVault(ctx_, file), Cancelled);
  EXPECT_EQ(waits, 1);
  EXPECT_TRUE(testing::IndexLines(ctx_).empty());
  EXPECT_EQ(ReadAll(file), "plain");

  int tries = 0;
  ctx_.waitForStore = [&](const std::function<bool()>& tryTake) {
    while (!tryTake()) {
      if (++tries == 3) {
        ASSERT_EQ(::write(toChild[1], "x", 1), 1);  // the other lets go
      }
      ::usleep(50 * 1000);
    }
  };
  EXPECT_EQ(AddToVault(ctx_, file), AddResult::Added);
  EXPECT_GE(tries, 3);
  EXPECT_EQ(ExitOf(holder), 0);
  EXPECT_EQ(testing::IndexLines(ctx_), std::vector<std::string>{file});
}

// While one process holds the store, removing its lock file or moving the
// store folder away opens the door to no one: the next process still waits.
struct SidestepCase {
  const char* label;
  std::function<void(const StoreContext&)> sidestep;
};

void PrintTo(const SidestepCase& c, std::ostream* os) { *os << c.label; }

class SidestepTest : public StoreLockTest, public ::testing::WithParamInterface<SidestepCase> {};

TEST_P(SidestepTest, SecondProcessStillWaits) {
  int toChild[2], fromChild[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(fromChild), 0);
  const pid_t holder = Spawn([&] {
    StoreGuard guard(ctx_);
    char c = 'h';
    if (::write(fromChild[1], &c, 1) != 1) ::_exit(2);
    if (::read(toChild[0], &c, 1) != 1) ::_exit(2);  // held until told
  });
  char c;
  ASSERT_EQ(::read(fromChild[0], &c, 1), 1);
  GetParam().sidestep(ctx_);
  PrepareStoreDir(ctx_);  // as the next operation would
  EXPECT_EQ(Env::Default()->LockStore(ctx_.paths.dir, /*wait=*/false), nullptr);
  int waits = 0;
  ctx_.waitForStore = [&](const std::function<bool()>&) {
    ++waits;
    throw Cancelled();
  };
  EXPECT_THROW(EnsureIndex(ctx_), Cancelled);
  EXPECT_EQ(waits, 1);
  ASSERT_EQ(::write(toChild[1], "x", 1), 1);
  EXPECT_EQ(ExitOf(holder), 0);
  EXPECT_NE(Env::Default()->LockStore(ctx_.paths.dir, /*wait=*/false), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Ways, SidestepTest,
                         ::testing::Values(SidestepCase{"LockFileRemoved",
                                                        [](const StoreContext& ctx) {
                                                          fs::remove(ctx.paths.dir + "/.lock");
                                                        }},
                                           SidestepCase{"StoreFolderMoved",
                                                        [](const StoreContext& ctx) {
                                                          fs::rename(ctx.paths.dir,
                                                                     ctx.paths.dir + ".moved");
                                                        }}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace tresoria
