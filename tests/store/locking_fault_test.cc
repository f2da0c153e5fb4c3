// Breaks every platform call of locking, unlocking and the index rewrites in
// turn, by failing it or by killing the process right after it, and checks
// what the user is promised: the file is wholly plain or wholly scrambled,
// its mark says which, no scrambled file goes unlisted, the index reads, and
// taking the file out afterwards gives back its exact plain bytes.

#include <gtest/gtest.h>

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
#include "support/test_env.h"

namespace tresoria {
namespace {

namespace fs = std::filesystem;
using testing::ChildEnd;
using testing::FaultEnv;
using testing::Locked;
using testing::ModeOf;
using testing::Plain;
using testing::ReadAll;
using testing::RunKilledAfterCall;
using testing::Shifted;
using testing::TempDir;
using testing::TraitsOf;
using testing::WorkFilesIn;
using testing::WriteAll;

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

  // What a broken removal of a working file may leave: ours by its name.
  void ClearLeftovers() const {
    SweepStoreDir(ctx);
    for (const auto& name : WorkFilesIn(dir.path())) {
      // One left read-only by locking: Windows deletes no read-only file.
      fs::permissions(dir / name, fs::perms::owner_write, fs::perm_options::add);
      fs::remove(dir / name);
    }
  }

  // The promises, checked after a broken run with the real platform.
  void Check(bool leftoversAllowed) const {
    const std::string bytes = ReadAll(file);
    const bool isPlain = bytes == plain;
    const bool isScrambled = bytes == Shifted(plain, ScrambleConstant);
    ASSERT_TRUE(isPlain || isScrambled) << "file is neither wholly plain nor wholly scrambled";
    EXPECT_EQ(TraitsOf(file), isScrambled ? Locked() : Plain());
#ifndef _WIN32
    EXPECT_EQ(ModeOf(file), isScrambled ? 0444u : 0644u);
#endif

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
    EXPECT_EQ(TraitsOf(file), Plain());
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
       .run = testing::RunScene(scene),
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
    // The next start's sweep alone must leave no working file anywhere.
    SweepStoreDir(scene.ctx);
    scene.Check(false);
    if (HasFatalFailure() || n > 1000) return;
  }
  std::printf("[ KILLS    ] %d kill points survived in %s\n", kills,
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  RecordProperty("kill_points", kills);
}

// Another window locks and unlocks a file of its own in `folder` (rewriting
// the in-flight record twice), then a start sweeps.
void AnotherWindowWorksThenAStart(const StoreContext& ctx, const TempDir& folder) {
  const std::string mine = folder / "g.bin";
  WriteAll(mine, "the other window's file");
  ASSERT_EQ(AddToVault(ctx, mine), AddResult::Added);
  ASSERT_EQ(RemoveFromVault(ctx, mine), RemoveResult::Removed);
  SweepStoreDir(ctx);
}

// The same, with another window at work between the kill and the next start
// (it locks and unlocks a file of its own): the killed window's working files
// stay on the record, and the start's sweep still removes every one.
TEST_P(CrashSweepTest, KilledAfterEveryCallThenAnotherWindowWorks) {
  for (int n = 1;; ++n) {
    SCOPED_TRACE("killed after call " + std::to_string(n));
    Scene scene(GetParam());
    const ChildEnd end =
        RunKilledAfterCall(n, scene.ctx, [&](const StoreContext& ctx) { scene.Run(ctx); });
    if (end == ChildEnd::kFinished) break;
    ASSERT_EQ(end, ChildEnd::kKilled);
    TempDir other;
    AnotherWindowWorksThenAStart(scene.ctx, other);
    EXPECT_TRUE(WorkFilesIn(other.path()).empty());
    scene.Check(false);
    if (HasFatalFailure() || n > 1000) return;
  }
}

// The removal of what the swap put under the working name fails (EIO): the
// lock did happen, so Add says so; the plain copy left behind stays on the
// record through another window's work, and the next start removes it.
TEST(SwappedOutLeftBehindTest, AddSucceedsAndTheCopyIsSweptLater) {
  Scene probe(Op::kAdd);
  FaultEnv env(testing::TestEnv());
  StoreContext ctx = probe.ctx;
  ctx.env = &env;
  env.Arm(FaultEnv::Kind::kNone, 0);
  ASSERT_EQ(AddToVault(ctx, probe.file), AddResult::Added);
  const auto& log = env.log();
  const auto locked = std::find(log.begin(), log.end(), "SetLocked");
  // The record's note of the swap comes first, then the file's own swap.
  const auto note = std::find(locked, log.end(), "ReplaceIn");
  const auto swap = note == log.end() ? note : std::find(note + 1, log.end(), "ReplaceIn");
  if (swap == log.end() || swap + 1 == log.end() || *(swap + 1) != "RemoveIn") {
    GTEST_SKIP() << "this platform's swap leaves nothing behind to remove";
  }
  const int removal = static_cast<int>(swap - log.begin()) + 2;  // 1-based

  Scene scene(Op::kAdd);
  ctx = scene.ctx;
  ctx.env = &env;
  env.Arm(FaultEnv::Kind::kErrno, removal, EIO);
  EXPECT_EQ(AddToVault(ctx, scene.file), AddResult::Added);
  EXPECT_EQ(env.fired(), 1);
  EXPECT_EQ(env.lastBroken(), "RemoveIn");
  EXPECT_EQ(ReadAll(scene.file), Shifted(scene.plain, ScrambleConstant));
  EXPECT_EQ(scene.Index(), scene.after);
  ASSERT_EQ(WorkFilesIn(scene.dir.path()).size(), 1u);
  EXPECT_EQ(ReadAll(scene.dir / WorkFilesIn(scene.dir.path()).front()), scene.plain);

  TempDir other;
  AnotherWindowWorksThenAStart(scene.ctx, other);
  EXPECT_TRUE(WorkFilesIn(scene.dir.path()).empty());
  scene.CheckDone();
}

std::string OpName(const ::testing::TestParamInfo<Op>& info) {
  static const char* const kNames[] = {"Add", "Remove", "Append", "RemoveLine"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Ops, CrashSweepTest,
                         ::testing::Values(Op::kAdd, Op::kRemove, Op::kAppend, Op::kRemoveLine),
                         OpName);

// The power goes right after each call in turn, in each of the ways a device
// may lose what was not synced. After the next start's sweep the promises of
// a kill hold, and the effect of a run that finished lasts.
class PowerCutSweepTest : public ::testing::TestWithParam<Op> {};

TEST_P(PowerCutSweepTest, PowerGoesAfterEveryCall) {
  if (!testing::kModelsPowerCut) GTEST_SKIP() << testing::kNoPowerCutModel;
  std::optional<Scene> scene;
  const int cuts = testing::ForEachPowerCut(
      testing::PowerCuts(),
      testing::ScenePowerCutSweep(
          scene,
          [&] {
            scene.emplace(GetParam());
            // As in a store from before the in-flight record: the run makes it.
            fs::remove(scene->ctx.paths.inFlight);
          },
          [&] {
            return std::vector<std::string>{scene->dir.path(), scene->ctx.paths.dir};
          },
          [&](const testing::CutStep& s) {
            SweepStoreDir(scene->ctx);
            if (s.finished) {
              scene->CheckDone();
            } else {
              scene->Check(false);
            }
          }));
  std::printf("[ CUTS     ] %d power cuts survived in %s\n", cuts,
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  RecordProperty("power_cuts", cuts);
  EXPECT_GT(cuts, 3);
}

INSTANTIATE_TEST_SUITE_P(Ops, PowerCutSweepTest,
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
      // Removing what a swap put under the working name is part of the swap.
      if (call == "RemoveIn" && !out.empty() && out.back() == "ReplaceIn") continue;
      if (call == "CreateUniqueIn" || call == "SetLocked" || call == "SetUnlocked" ||
          call == "KeepAttributes" || call == "ReplaceIn" || call == "RemoveIn" ||
          call == "RemoveFile" || call == "OpenForReadWrite" || call == "CreateOrTruncate" ||
          call == "RefuseIfOpenForWriting" || call == "LockStore") {
        out.push_back(call);
      }
    }
    return out;
  };
  Scene scene(Op::kAdd);
  FaultEnv env(testing::TestEnv());
  StoreContext ctx = scene.ctx;
  ctx.env = &env;
  env.Arm(FaultEnv::Kind::kNone, 0);
  // Where hidden is a real attribute there is no .hidden list to rewrite.
  const bool list = !env.HiddenListName().empty();
  auto with = [list](std::vector<std::string> calls, std::vector<std::string> forList) {
    if (list) calls.insert(calls.end(), forList.begin(), forList.end());
    return calls;
  };
  ASSERT_EQ(AddToVault(ctx, scene.file), AddResult::Added);
  EXPECT_EQ(changes(env.log()), with({"LockStore", "CreateOrTruncate",  // the store, its record
                                      "OpenForReadWrite", "RefuseIfOpenForWriting",  // the file
                                      "CreateUniqueIn", "ReplaceIn",                 // index
                                      "CreateUniqueIn", "ReplaceIn",     // recorded first
                                      "CreateUniqueIn", "SetLocked",     // the copy
                                      "CreateUniqueIn", "ReplaceIn",     // the swap noted
                                      "ReplaceIn",                       // the file
                                      "CreateUniqueIn", "ReplaceIn"},    // its line dropped
                                     {"CreateUniqueIn", "ReplaceIn",     // recorded
                                      "CreateUniqueIn", "ReplaceIn",     // .hidden, made anew
                                      "CreateUniqueIn", "ReplaceIn"}));  // its line dropped
  env.Arm(FaultEnv::Kind::kNone, 0);
  ASSERT_EQ(RemoveFromVault(ctx, scene.file), RemoveResult::Removed);
  EXPECT_EQ(changes(env.log()), with({"LockStore", "RefuseIfOpenForWriting",  // the store, the file
                                      "CreateUniqueIn", "ReplaceIn",          // recorded first
                                      "CreateUniqueIn", "SetUnlocked",        // the copy
                                      "CreateUniqueIn", "ReplaceIn",          // the swap noted
                                      "ReplaceIn",                            // the file
                                      "CreateUniqueIn", "ReplaceIn",          // its line dropped
                                      "CreateUniqueIn", "ReplaceIn"},         // index
                                     {"OpenForReadWrite", "RemoveFile"}));    // .hidden, emptied
}

}  // namespace
}  // namespace tresoria
