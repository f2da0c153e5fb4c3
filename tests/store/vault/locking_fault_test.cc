// Breaks every platform call of locking, unlocking and the index rewrites in
// turn, by failing it or by killing the process right after it, and checks
// what the user is promised: the file is wholly plain or wholly scrambled,
// its mark says which, no scrambled file goes unlisted, the index reads, and
// taking the file out afterwards gives back its exact plain bytes.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <tuple>

#include "store/base/io_error.h"
#include "store/base/paths.h"
#include "store/hold/sweep.h"
#include "store/index/vault_index.h"
#include "store/index/vault_record.h"
#include "store/vault/locking.h"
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
using testing::FaultEnv;
using testing::Locked;
using testing::ModeOf;
using testing::Plain;
using testing::ReadAll;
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
    const bool listed = std::find(lines.begin(), lines.end(), file) != lines.end();
    if (isScrambled) {
      EXPECT_TRUE(listed) << "a scrambled file is not listed";
    }
    CheckRecord(isScrambled, listed);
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
    EXPECT_EQ(VaultRecord::Read(ctx.env, ctx.paths.record).Find(file), nullptr);
  }

  // The record never says of the file what it is not: where it has an
  // entry, that entry is the file as it stands. The next start brings it
  // into step: an entry for the file exactly while it is listed.
  void CheckRecord(bool isScrambled, bool listed) const {
    bool existed = false;
    VaultRecord record;
    ASSERT_NO_THROW(record = VaultRecord::Read(ctx.env, ctx.paths.record, &existed));
    EXPECT_EQ(existed, fs::exists(ctx.paths.record)) << "the record no longer reads";
    const FileInfo now = ctx.env->OpenForReading(file)->Info();
    if (const RecordEntry* entry = record.Find(file)) {
      EXPECT_EQ(entry->Locked(), isScrambled) << "the record says the file is what it is not";
      if (entry->Locked()) {
        EXPECT_TRUE(entry->Describes(now)) << "recorded as another file";
      }
    }
    ASSERT_NO_THROW(BringRecordInStep(ctx));
    record = VaultRecord::Read(ctx.env, ctx.paths.record);
    const RecordEntry* entry = record.Find(file);
    EXPECT_EQ(entry != nullptr, listed) << "the start left the record out of step";
    if (entry != nullptr) {
      EXPECT_EQ(entry->Locked(), isScrambled);
      if (isScrambled) {
        EXPECT_TRUE(entry->Describes(now));
      }
    }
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

const char* OpLabel(Op op) {
  static const char* const kNames[] = {"Add", "Remove", "Append", "RemoveLine"};
  return kNames[static_cast<int>(op)];
}

// Each operation under each of the common faults.
class FaultSweepTest : public ::testing::TestWithParam<std::tuple<Op, testing::Fault>> {};

TEST_P(FaultSweepTest, EveryCallBrokenInTurn) {
  const auto& [op, fault] = GetParam();
  std::optional<Scene> scene;
  const int injected = testing::ForEachFault(
      {fault}, {.setUp = [&] { scene.emplace(op); },
                .run = testing::RunScene(scene),
                .check =
                    [&](const testing::SweepStep& s) {
                      if (s.clean) {
                        EXPECT_FALSE(s.failed);
                        scene->CheckDone();
                        return;
                      }
                      if (op == Op::kAdd && s.failed && !fault.persist &&
                          ReadAll(scene->file) == scene->plain) {
                        // One failure leaves the way open to take back the name it listed.
                        EXPECT_EQ(scene->Index(), scene->before) << "the append was not taken back";
                      }
                      scene->Check(s.RemoveWasBroken());
                    }});
  std::printf("[ FAULTS   ] %d injected into %s, %s, all survived\n", injected, OpLabel(op),
              fault.label);
  RecordProperty("faults_injected", injected);
}

// "Add" and "EIO once" make "AddEioOnce".
std::string FaultCaseName(const ::testing::TestParamInfo<FaultSweepTest::ParamType>& info) {
  std::string name = OpLabel(std::get<0>(info.param));
  bool upper = true;
  for (const char* c = std::get<1>(info.param).label; *c != '\0'; ++c) {
    if (!std::isalnum(static_cast<unsigned char>(*c))) {
      upper = true;
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c)))
                  : static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    upper = false;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultSweepTest,
                         ::testing::Combine(::testing::Values(Op::kAdd, Op::kRemove, Op::kAppend,
                                                              Op::kRemoveLine),
                                            ::testing::ValuesIn(testing::CommonFaults())),
                         FaultCaseName);

class CrashSweepTest : public ::testing::TestWithParam<Op> {};

TEST_P(CrashSweepTest, KilledAfterEveryCall) {
  std::optional<Scene> scene;
  const int kills = testing::ForEachKill({
      .setUp =
          [&] {
            scene.emplace(GetParam());
            return scene->ctx;
          },
      .run = [&](const StoreContext& ctx) { scene->Run(ctx); },
      .check =
          [&](const testing::KillStep& step) {
            if (step.finished) {
              scene->CheckDone();
              return;
            }
            // The next start's sweep alone must leave no working file anywhere.
            SweepStoreDir(scene->ctx);
            scene->Check(false);
          },
      .atLeast = 4,
  });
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
  std::optional<Scene> scene;
  testing::ForEachKill({
      .setUp =
          [&] {
            scene.emplace(GetParam());
            return scene->ctx;
          },
      .run = [&](const StoreContext& ctx) { scene->Run(ctx); },
      .check =
          [&](const testing::KillStep& step) {
            if (step.finished) return;
            TempDir other;
            AnotherWindowWorksThenAStart(scene->ctx, other);
            EXPECT_TRUE(WorkFilesIn(other.path()).empty());
            scene->Check(false);
          },
      .atLeast = 4,
  });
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

std::string OpName(const ::testing::TestParamInfo<Op>& info) { return OpLabel(info.param); }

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

// The rules of order that keep a crash harmless, checked on the calls of
// one add and one remove: the store is taken before anything changes; the
// name is listed before the bytes are scrambled and dropped only after they
// are restored; the mark goes on (and comes off with) the working file before
// it takes the file's place; and every working file beside the user's files
// is on the in-flight record before it is made.
class CallOrder {
 public:
  explicit CallOrder(const FaultEnv& env) : calls_(env.log()), paths_(env.logPaths()) {}

  // Where the first call `name` (on `path`, when given) stands; -1 for none.
  int First(const std::string& name, const std::string& path = "") const {
    for (size_t i = 0; i < calls_.size(); ++i) {
      if (calls_[i] == name && (path.empty() || paths_[i] == path)) return static_cast<int>(i);
    }
    return -1;
  }
  int Last(const std::string& name, const std::string& path = "") const {
    for (size_t i = calls_.size(); i-- > 0;) {
      if (calls_[i] == name && (path.empty() || paths_[i] == path)) return static_cast<int>(i);
    }
    return -1;
  }

  // Each working file made in `folder` is put on the record before it is
  // made, and each one before it was taken off again: the k-th comes after
  // at least 2k-1 rewrites of the record.
  void ExpectEachRecordedBefore(const std::string& folder) const {
    int rewrites = 0;
    int made = 0;
    for (size_t i = 0; i < calls_.size(); ++i) {
      if (calls_[i] == "ReplaceIn" && paths_[i] == "inflight") ++rewrites;
      if (calls_[i] == "CreateUniqueIn" && paths_[i] == folder) {
        ++made;
        EXPECT_GE(rewrites, 2 * made - 1) << "a working file made unrecorded, call " << i + 1;
      }
    }
    EXPECT_GE(made, 1) << "no working file beside the file";
  }

  // The first change of any kind comes after the store is taken.
  void ExpectStoreTakenFirst() const {
    const int taken = First("LockStore");
    ASSERT_GE(taken, 0);
    for (const char* change : {"CreateUniqueIn", "ReplaceIn", "RemoveIn", "RemoveFile",
                               "CreateOrTruncate", "SetLocked", "SetUnlocked"}) {
      const int at = First(change);
      if (at >= 0) {
        EXPECT_LT(taken, at) << change;
      }
    }
  }

 private:
  const std::vector<std::string>& calls_;
  const std::vector<std::string>& paths_;
};

TEST(CallOrderTest, ChangesComeInTheSafeOrder) {
  Scene scene(Op::kAdd);
  FaultEnv env(testing::TestEnv());
  StoreContext ctx = scene.ctx;
  ctx.env = &env;
  const std::string base = BaseName(scene.file);
  const std::string folder = DirName(scene.file);

  env.Arm(FaultEnv::Kind::kNone, 0);
  ASSERT_EQ(AddToVault(ctx, scene.file), AddResult::Added);
  {
    SCOPED_TRACE("add");
    const CallOrder order(env);
    order.ExpectStoreTakenFirst();
    const int listed = order.First("ReplaceIn", "vault.dat");
    const int marked = order.First("SetLocked");
    const int swapped = order.First("ReplaceIn", base);
    ASSERT_GE(listed, 0);
    ASSERT_GE(marked, 0);
    ASSERT_GE(swapped, 0);
    EXPECT_LT(listed, order.First("CreateUniqueIn", folder)) << "listed before it is scrambled";
    EXPECT_LT(marked, swapped) << "marked on the working file, before the swap";
    EXPECT_LT(swapped, order.First("ReplaceIn", "record.dat")) << "recorded once it is locked";
    order.ExpectEachRecordedBefore(folder);
  }

  env.Arm(FaultEnv::Kind::kNone, 0);
  ASSERT_EQ(RemoveFromVault(ctx, scene.file), RemoveResult::Removed);
  {
    SCOPED_TRACE("remove");
    const CallOrder order(env);
    order.ExpectStoreTakenFirst();
    const int unmarked = order.First("SetUnlocked");
    const int swapped = order.First("ReplaceIn", base);
    const int dropped = order.Last("ReplaceIn", "vault.dat");
    ASSERT_GE(unmarked, 0);
    ASSERT_GE(swapped, 0);
    ASSERT_GE(dropped, 0);
    EXPECT_LT(unmarked, swapped) << "restored unmarked on the working file, before the swap";
    EXPECT_LT(swapped, dropped) << "the name dropped only once the bytes are back";
    // Its entry was the record's last: the record goes with it.
    const int unrecorded = order.First("RemoveFile", scene.ctx.paths.record);
    ASSERT_GE(unrecorded, 0);
    EXPECT_LT(unrecorded, swapped) << "its entry dropped before the bytes change";
    order.ExpectEachRecordedBefore(folder);
  }
}

}  // namespace
}  // namespace tresoria
