// Breaks every platform call of locking, unlocking and the index rewrites in
// turn, by failing it or by killing the process right after it, and checks
// what the user is promised: the file is wholly plain or wholly scrambled,
// its mark says which, no scrambled file goes unlisted, the index reads, and
// taking the file out afterwards gives back its exact plain bytes.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "store/io_error.h"
#include "store/locking.h"
#include "store/vault_index.h"
#include "support/crash_child.h"
#include "support/fault_env.h"
#include "support/fault_sweep.h"
#include "support/file_state.h"
#include "support/store_fixture.h"
#include "support/store_probe.h"
#include "support/temp_dir.h"

namespace tresoria {
namespace {

namespace fs = std::filesystem;
using testing::ChildEnd;
using testing::FaultEnv;
using testing::ModeOf;
using testing::ReadAll;
using testing::RunKilledAfterCall;
using testing::Shifted;
using testing::TempDir;
using testing::WorkFilesIn;
using testing::WriteAll;
using testing::Xattr;

enum class Op { kAdd, kRemove, kAppend, kRemoveLine };

std::string IndexText(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

// A store and one small file, set up for `op` with the real platform.
struct Scene : testing::StoreOnTempDir {
  explicit Scene(Op op) : op(op) {
    PrepareStoreDir(ctx);
    file = dir / "f.bin";
    WriteAll(file, plain);
    fs::permissions(file, fs::perms(0644));
    switch (op) {
      case Op::kAdd:
      case Op::kAppend:
        before = {"other"};
        after = {"other", file};
        break;
      case Op::kRemove:
        before = {"other", file};
        after = {"other"};
        break;
      case Op::kRemoveLine:
        before = {"other", file, "other2", file};
        after = {"other", "other2"};
        break;
    }
    WriteAll(ctx.paths.vaultIndex, IndexText(op == Op::kRemove ? after : before));
    if (op == Op::kRemove && AddToVault(ctx, file) != AddResult::Added) ADD_FAILURE();
  }

  void Run(const StoreContext& with) const {
    switch (op) {
      case Op::kAdd:
        AddToVault(with, file);
        break;
      case Op::kRemove:
        RemoveFromVault(with, file);
        break;
      case Op::kAppend:
        AppendToIndex(with, file);
        break;
      case Op::kRemoveLine:
        RemoveFromIndex(with, file);
        break;
    }
  }

  std::vector<std::string> Index() const { return testing::IndexLines(ctx); }

  // Removes working files a broken run may leave, after checking that
  // their names say they are ours.
  void ClearLeftovers() const {
    SweepStoreDir(ctx);
    for (const auto& name : WorkFilesIn(dir.path())) fs::remove(dir / name);
  }

  // The promises, checked after a broken run with the real platform.
  void Check(bool leftoversAllowed) const {
    const std::string bytes = ReadAll(file);
    const bool isPlain = bytes == plain;
    const bool isScrambled = bytes == Shifted(plain, ScrambleConstant);
    ASSERT_TRUE(isPlain || isScrambled) << "file is neither wholly plain nor wholly scrambled";
    EXPECT_EQ(Xattr(file, "user.tresoria.locked").has_value(), isScrambled);
    EXPECT_EQ(Xattr(file, "user.DOSATTRIB").has_value(), isScrambled);
    EXPECT_EQ(ModeOf(file), isScrambled ? 0444u : 0644u);

    std::vector<std::string> lines;
    ASSERT_NO_THROW(lines = Index()) << "the index no longer reads";
    EXPECT_TRUE(lines == before || lines == after) << IndexText(lines);
    if (isScrambled) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), file), lines.end())
          << "a scrambled file is not listed";
    }
    if (leftoversAllowed) {
      ClearLeftovers();
    } else {
      EXPECT_TRUE(WorkFilesIn(dir.path()).empty());
      EXPECT_TRUE(WorkFilesIn(ctx.paths.dir).empty());
    }

    // Taking it out through the screen afterwards.
    try {
      EXPECT_EQ(RemoveFromVault(ctx, file), RemoveResult::Removed);
    } catch (const Refusal& e) {
      EXPECT_STREQ(e.what(), "File is not in the Vault!");
      EXPECT_TRUE(isPlain);
    }
    EXPECT_TRUE(ReadAll(file) == plain);
    EXPECT_FALSE(Xattr(file, "user.tresoria.locked").has_value());
  }

  // The state a run that nothing broke must reach.
  void CheckDone() const {
    const bool locked = op == Op::kAdd;
    EXPECT_EQ(ReadAll(file), locked ? Shifted(plain, ScrambleConstant) : plain);
    EXPECT_EQ(Index(), after);
    Check(false);
  }

  Op op;
  std::string file;
  std::string plain = testing::Pattern(3000);
  std::vector<std::string> before, after;
};

struct FaultCase {
  const char* label;
  Op op;
  FaultEnv::Kind kind;
  bool persist;  // every call from the Nth on fails, not only the Nth
  int err = EIO;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.label; }

class FaultSweepTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultSweepTest, EveryCallBrokenInTurn) {
  const auto& c = GetParam();
  std::optional<Scene> scene;
  const int injected = testing::ForEachFault(
      {testing::Fault{c.label, c.kind, c.err, c.persist}},
      {.setUp = [&] { scene.emplace(c.op); },
       .run =
           [&](FaultEnv& env) {
             StoreContext ctx = scene->ctx;
             ctx.env = &env;
             scene->Run(ctx);
           },
       .check =
           [&](const testing::SweepStep& s) {
             if (s.clean) {
               EXPECT_FALSE(s.failed);
               scene->CheckDone();
               return;
             }
             if (c.op == Op::kAdd && s.failed && !c.persist &&
                 ReadAll(scene->file) == scene->plain) {
               // One failure leaves the way open to take back the name it listed.
               EXPECT_EQ(scene->Index(), scene->before) << "the append was not taken back";
             }
             scene->Check(s.RemoveWasBroken());
           }});
  std::printf("[ FAULTS   ] %d injected into %s, all survived\n", injected, c.label);
  RecordProperty("faults_injected", injected);
}

using Kind = FaultEnv::Kind;
INSTANTIATE_TEST_SUITE_P(
    Cases, FaultSweepTest,
    ::testing::Values(
        FaultCase{"AddEio", Op::kAdd, Kind::kErrno, false},
        FaultCase{"AddEioOnward", Op::kAdd, Kind::kErrno, true},
        FaultCase{"AddEnospc", Op::kAdd, Kind::kErrno, false, ENOSPC},
        FaultCase{"AddEnospcOnward", Op::kAdd, Kind::kErrno, true, ENOSPC},
        FaultCase{"AddShortWrite", Op::kAdd, Kind::kShortWrite, false},
        FaultCase{"AddShortWriteOnward", Op::kAdd, Kind::kShortWrite, true},
        FaultCase{"RemoveEio", Op::kRemove, Kind::kErrno, false},
        FaultCase{"RemoveEioOnward", Op::kRemove, Kind::kErrno, true},
        FaultCase{"RemoveEnospc", Op::kRemove, Kind::kErrno, false, ENOSPC},
        FaultCase{"RemoveEnospcOnward", Op::kRemove, Kind::kErrno, true, ENOSPC},
        FaultCase{"RemoveShortWrite", Op::kRemove, Kind::kShortWrite, false},
        FaultCase{"RemoveShortWriteOnward", Op::kRemove, Kind::kShortWrite, true},
        FaultCase{"AppendEio", Op::kAppend, Kind::kErrno, false},
        FaultCase{"AppendEioOnward", Op::kAppend, Kind::kErrno, true},
        FaultCase{"AppendEnospc", Op::kAppend, Kind::kErrno, false, ENOSPC},
        FaultCase{"AppendEnospcOnward", Op::kAppend, Kind::kErrno, true, ENOSPC},
        FaultCase{"AppendShortWrite", Op::kAppend, Kind::kShortWrite, false},
        FaultCase{"AppendShortWriteOnward", Op::kAppend, Kind::kShortWrite, true},
        FaultCase{"RemoveLineEio", Op::kRemoveLine, Kind::kErrno, false},
        FaultCase{"RemoveLineEioOnward", Op::kRemoveLine, Kind::kErrno, true},
        FaultCase{"RemoveLineEnospc", Op::kRemoveLine, Kind::kErrno, false, ENOSPC},
        FaultCase{"RemoveLineEnospcOnward", Op::kRemoveLine, Kind::kErrno, true, ENOSPC},
        FaultCase{"RemoveLineShortWrite", Op::kRemoveLine, Kind::kShortWrite, false},
        FaultCase{"RemoveLineShortWriteOnward", Op::kRemoveLine, Kind::kShortWrite, true}),
    [](const auto& info) { return std::string(info.param.label); });

class CrashSweepTest : public ::testing::TestWithParam<Op> {};

TEST_P(CrashSweepTest, KilledAfterEveryCall) {
  int kills = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("killed after call " + std::to_string(n));
    Scene scene(GetParam());
    const ChildEnd end =
        RunKilledAfterCall(n, scene.ctx, [&](const StoreContext& ctx) { scene.Run(ctx); });
    if (end == ChildEnd::kFinished) {
      scene.CheckDone();
      break;
    }
    ASSERT_EQ(end, ChildEnd::kKilled);
    ++kills;
    // As the next start would: the store folder is swept; a working file
    // beside the user's file is recognised by its name.
    scene.ClearLeftovers();
    scene.Check(false);
    if (HasFatalFailure() || n > 1000) return;
  }
  std::printf("[ KILLS    ] %d kill points survived in %s\n", kills,
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  RecordProperty("kill_points", kills);
}

std::string OpName(const ::testing::TestParamInfo<Op>& info) {
  static const char* const kNames[] = {"Add", "Remove", "Append", "RemoveLine"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Ops, CrashSweepTest,
                         ::testing::Values(Op::kAdd, Op::kRemove, Op::kAppend, Op::kRemoveLine),
                         OpName);

// The calls that change something, in the order they must come: the name is
// listed before the bytes are scrambled, the mark and the read-only mode go
// on the working file before the rename, and unlocking restores the bytes
// before it drops the name.
TEST(CallOrderTest, ChangesComeInTheSafeOrder) {
  const auto changes = [](const std::vector<std::string>& log) {
    std::vector<std::string> out;
    for (const auto& call : log) {
      if (call == "CreateUnique" || call == "SetLocked" || call == "SetUnlocked" ||
          call == "KeepAttributes" || call == "RenameFile" || call == "RemoveFile" ||
          call == "OpenForReadWrite") {
        out.push_back(call);
      }
    }
    return out;
  };
  Scene scene(Op::kAdd);
  FaultEnv env(Env::Default());
  StoreContext ctx = scene.ctx;
  ctx.env = &env;
  env.Arm(FaultEnv::Kind::kNone, 0);
  ASSERT_EQ(AddToVault(ctx, scene.file), AddResult::Added);
  EXPECT_EQ(changes(env.log()),
            (std::vector<std::string>{"OpenForReadWrite",                         // the file
                                      "CreateUnique", "RenameFile",               // index
                                      "CreateUnique", "SetLocked", "RenameFile",  // the file
                                      "CreateUnique", "RenameFile"}));  // .hidden, made anew
  env.Arm(FaultEnv::Kind::kNone, 0);
  ASSERT_EQ(RemoveFromVault(ctx, scene.file), RemoveResult::Removed);
  EXPECT_EQ(changes(env.log()),
            (std::vector<std::string>{"CreateUnique", "SetUnlocked", "RenameFile",  // the file
                                      "CreateUnique", "RenameFile",                 // index
                                      "OpenForReadWrite", "RemoveFile"}));  // .hidden, emptied
}

}  // namespace
}  // namespace tresoria
