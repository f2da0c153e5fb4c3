// Breaks every platform call of sealing's journeys in turn (a failure, a
// kill right after it, the power going after it) and checks what is
// promised: the file is wholly plain, wholly shifted or wholly sealed, its
// mark says which, the key still opens with the code, and taking the file
// out afterwards gives back its exact plain bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "store/base/io_error.h"
#include "store/files/line_reader.h"
#include "store/files/scramble.h"
#include "store/hold/sweep.h"
#include "store/seal/key_wrap.h"
#include "store/vault/access_code.h"
#include "store/vault/locking.h"
#include "store/vault/marked_seal.h"
#include "store/vault/sealing.h"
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
using testing::ReadAll;
using testing::Shifted;
using testing::TraitsOf;
using testing::WorkFilesIn;

// The code the scene is set and entered with; kNewCode is the one a CodeChange run moves to, and
// Check tries it only after the first code is refused.
constexpr char kCode[] = "12345678";
constexpr char kNewCode[] = "24681357";

// The six journeys swept: each chooses how Scene prepares the store and which call Run makes.
enum class Op { kSealedAdd, kSealedRemove, kCodeChange, kTurnOn, kStop, kSealPass };

struct OpCase {
  Op op;
  const char* name;
};
// One entry per Op; the name becomes the test's suffix through the instantiation's name function
// and appears in the printed tallies.
const OpCase kOps[] = {
    {Op::kSealedAdd, "SealedAdd"},
    {Op::kSealedRemove, "SealedRemove"},
    {Op::kCodeChange, "CodeChange"},
    {Op::kTurnOn, "TurnOn"},
    {Op::kStop, "Stop"},
    {Op::kSealPass, "SealPass"},
};

// A store with a code, entered, and one small file, set up for `op` with the
// real platform.
struct Scene : testing::StoreOnTempDir {
  // The order of steps sets the start state per op: for SealedAdd the file is never added and
  // stays plain for the run; for TurnOn and SealPass sealing is off when it is added, so it enters
  // shifted; SealPass then turns sealing on, leaving a shifted file for the pass to seal; Stop,
  // SealedRemove and CodeChange start from a sealed file.
  explicit Scene(Op op, size_t size = 3000) : op(op), plain(testing::Pattern(size)) {
    PrepareStoreDir(ctx);
    EnsureIndex(ctx);
    ctx.seal = &session;
    file = testing::MakeFile(dir / "f.bin", plain);
    EXPECT_EQ(SetCode(ctx, Secret(kCode), Secret(kCode)), SetCodeResult::Updated);
    const bool sealedFirst = op != Op::kTurnOn && op != Op::kSealPass;
    if (sealedFirst) TurnSealingOn(ctx, session);
    if (op != Op::kSealedAdd) {
      EXPECT_EQ(AddToVault(ctx, file), AddResult::Added);
    }
    if (op == Op::kSealPass) TurnSealingOn(ctx, session);
  }

  // Takes the context to run with, so a sweep can hand in one whose env breaks, kills or cuts
  // calls while the scene's own ctx keeps the real platform.
  void Run(const StoreContext& with) const {
    switch (op) {
      case Op::kSealedAdd:
        AddToVault(with, file);
        break;
      case Op::kSealedRemove:
        RemoveFromVault(with, file);
        break;
      case Op::kCodeChange:
        SetCode(with, Secret(kNewCode), Secret(kNewCode));
        break;
      case Op::kTurnOn:
        TurnSealingOn(with, session);
        break;
      case Op::kStop:
        StopSealing(with);
        break;
      case Op::kSealPass: {
        // The pass hands each file's work to this callback, which runs it at once with an empty
        // progress function.
        const SealPassResult result = SealFilesInVault(
            with, [](const std::string&, const std::function<void(const ProgressFn&)>& work) {
              work({});
            });
        // The pass reports a file's failure rather than throwing it.
        if (!result.failed.empty()) throw Refusal(result.failed.front());
        break;
      }
    }
  }

  // The promises, checked with the real platform after a broken run.
  void Check(bool leftoversAllowed) const {
    // Sorts the file by its bytes: equal to plain, equal to the plain shifted with
    // ScrambleConstant, or otherwise taken as sealed; the mark's notes are read only when the
    // traits say it is marked.
    const std::string bytes = ReadAll(file);
    const bool isPlain = bytes == plain;
    const bool isShifted = bytes == Shifted(plain, ScrambleConstant);
    const testing::LockedTraits traits = TraitsOf(file);
    std::optional<LockNotes> notes;
    if (traits.marked) {
      auto open = ctx.env->OpenForReading(file);
      notes = ctx.env->NotesOf(*open);
    }
    if (isPlain) {
      EXPECT_EQ(traits, testing::Plain());
    } else {
      EXPECT_EQ(traits, testing::Locked());
      ASSERT_TRUE(notes.has_value());
      // A shifted file's mark must name no seal and a sealed file's must name one, and in neither
      // case may the seal field be unreadable.
      const MarkedSeal seal = SealInNotes(*notes);
      EXPECT_FALSE(seal.unreadable);
      EXPECT_EQ(seal.note.has_value(), !isShifted)
          << "neither plain nor shifted, yet its mark names no seal";
    }
    // Only when a remove was broken may working files remain, and then the sweep clears them;
    // otherwise none may be left in the file's folder or the store's.
    if (leftoversAllowed) {
      SweepStoreDir(ctx);
    } else {
      EXPECT_TRUE(WorkFilesIn(dir.path()).empty());
      EXPECT_TRUE(WorkFilesIn(ctx.paths.dir).empty());
    }

    // The code opens the key (the old code or the new one, for a change).
    SealSession after;
    StoreContext entered = ctx;
    entered.seal = &after;
    // The first code must still grant entry; only a CodeChange run may have moved it, and then the
    // new code must grant instead.
    const bool oldCodeOpens = CheckEntry(entered, Secret(kCode)) == EntryResult::Granted;
    if (!oldCodeOpens) {
      after.Forget();
      ASSERT_EQ(op, Op::kCodeChange) << "the code no longer opens the vault";
      ASSERT_EQ(CheckEntry(entered, Secret(kNewCode)), EntryResult::Granted);
    }
    // A key exists exactly when the access-code file's first line is a code wrap; entry must then
    // put a key in the session, and a file whose notes carry a seal token requires one.
    const bool keyMade = IsCodeWrap(ReadFirstLine(ctx.env, ctx.paths.accessCode));
    EXPECT_EQ(after.HasKey(), keyMade);
    if (notes && notes->sealToken) {
      EXPECT_TRUE(keyMade) << "a sealed file and no key to open it";
    }

    // Taking it out afterwards.
    try {
      // A run broken before the file entered the vault leaves it plain and unlisted, so the
      // refusal is accepted only with that message and only for plain bytes; either way the file
      // must end plain with plain traits.
      EXPECT_EQ(RemoveFromVault(entered, file), RemoveResult::Removed);
    } catch (const Refusal& e) {
      EXPECT_STREQ(e.what(), "File is not in the Vault!");
      EXPECT_TRUE(isPlain);
    }
    EXPECT_EQ(ReadAll(file), plain);
    EXPECT_EQ(TraitsOf(file), testing::Plain());
  }

  // The state a run that nothing broke must reach.
  void CheckDone() const {
    // Per op, what an unbroken run must leave: SealedAdd and SealPass give bytes that are neither
    // plain nor shifted, SealedRemove gives plain bytes, TurnOn a shifted file with sealing on,
    // Stop sealing off.
    const std::string bytes = ReadAll(file);
    switch (op) {
      case Op::kSealedAdd:
      case Op::kSealPass:
        EXPECT_NE(bytes, plain);
        EXPECT_NE(bytes, Shifted(plain, ScrambleConstant));
        break;
      case Op::kSealedRemove:
        EXPECT_EQ(bytes, plain);
        break;
      case Op::kTurnOn:
        EXPECT_EQ(bytes, Shifted(plain, ScrambleConstant));
        EXPECT_TRUE(ReadSealingState(ctx).on);
        break;
      case Op::kStop:
        EXPECT_FALSE(ReadSealingState(ctx).on);
        break;
      case Op::kCodeChange: {
        // A fresh session, so the grant and the key come from the new code alone.
        SealSession probe;
        StoreContext entered = ctx;
        entered.seal = &probe;
        EXPECT_EQ(CheckEntry(entered, Secret(kNewCode)), EntryResult::Granted);
        EXPECT_TRUE(probe.HasKey());
        break;
      }
    }
    // An unbroken run may leave no working file anywhere.
    Check(false);
  }

  Op op;
  std::string file;
  std::string plain;
  // Mutable so the const Run can pass it to TurnSealingOn.
  mutable SealSession session;
};

class SealingSweepTest : public ::testing::TestWithParam<OpCase> {};

TEST_P(SealingSweepTest, EveryCallBrokenInTurn) {
  const Op op = GetParam().op;
  // Emplaced afresh by setUp before each broken run, so every injection starts from a new store.
  std::optional<Scene> scene;
  // A failure once, one that lasts, and a short write: the replace beneath
  // is swept with every common fault by the locking sweeps.
  const std::vector<testing::Fault> faults = {
      testing::CommonFaults()[0], testing::CommonFaults()[3], testing::CommonFaults()[4]};
  const int injected = testing::ForEachFault(faults, {.setUp = [&] { scene.emplace(op); },
                                                      .run = testing::RunScene(scene),
                                                      .check =
                                                          [&](const testing::SweepStep& s) {
                                                            // A step that broke nothing must succeed and reach
                                                            // the done state; any other is held to the promises,
                                                            // with leftovers allowed only where the remove was
                                                            // broken.
                                                            if (s.clean) {
                                                              EXPECT_FALSE(s.failed);
                                                              scene->CheckDone();
                                                              return;
                                                            }
                                                            scene->Check(s.RemoveWasBroken());
                                                          },
                                                      .atLeast = 6});
  std::printf("[ FAULTS   ] %d injected into %s, all survived\n", injected, GetParam().name);
  RecordProperty("faults_injected", injected);
}

TEST_P(SealingSweepTest, KilledAfterEveryCall) {
  std::optional<Scene> scene;
  const int kills = testing::ForEachKill({
      .setUp =
          [&] {
            // A fresh scene per kill; its context is what the run is given.
            scene.emplace(GetParam().op);
            return scene->ctx;
          },
      .run = [&](const StoreContext& ctx) { scene->Run(ctx); },
      .check =
          [&](const testing::KillStep& step) {
            if (step.finished) {
              scene->CheckDone();
              return;
            }
            // A killed run is followed by the sweep the next start would do, after which no
            // working file may remain.
            SweepStoreDir(scene->ctx);
            scene->Check(false);
          },
      .atLeast = 3,
  });
  std::printf("[ KILLS    ] %d kill points survived in %s\n", kills, GetParam().name);
  RecordProperty("kill_points", kills);
}

TEST_P(SealingSweepTest, PowerGoesAfterEveryCall) {
  if (!testing::kModelsPowerCut) GTEST_SKIP() << testing::kNoPowerCutModel;
  std::optional<Scene> scene;
  // Each cut is checked after a sweep; the lambda names the two folders, the file's and the
  // store's, whose state the cut model covers.
  const int cuts = testing::ForEachPowerCut(
      testing::PowerCuts(),
      testing::ScenePowerCutSweep(
          scene, [&] { scene.emplace(GetParam().op); },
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
          },
          /*atLeast=*/3));
  std::printf("[ CUTS     ] %d power cuts survived in %s\n", cuts, GetParam().name);
  RecordProperty("power_cuts", cuts);
}

INSTANTIATE_TEST_SUITE_P(Ops, SealingSweepTest, ::testing::ValuesIn(kOps),
                         [](const ::testing::TestParamInfo<OpCase>& info) {
                           return std::string(info.param.name);
                         });

// How a stream long enough for the seal's threads is broken half-way.
enum class MidStream { kCancelled, kReadFails, kWriteFails };
// Pairs a journey with a way of breaking it mid-stream; only add and take-out stream the file's
// bytes.
struct MidStreamCase {
  Op op;
  MidStream how;
  const char* name;
};
const MidStreamCase kMidStreams[] = {
    {Op::kSealedAdd, MidStream::kCancelled, "AddCancelled"},
    {Op::kSealedAdd, MidStream::kReadFails, "AddReadFails"},
    {Op::kSealedAdd, MidStream::kWriteFails, "AddWriteFails"},
    {Op::kSealedRemove, MidStream::kCancelled, "TakeOutCancelled"},
    {Op::kSealedRemove, MidStream::kReadFails, "TakeOutReadFails"},
    {Op::kSealedRemove, MidStream::kWriteFails, "TakeOutWriteFails"},
};

#ifdef __linux__
// On Linux each entry under /proc/self/task is one thread of this process, so the count before and
// after shows whether the stream's threads were all gone.
size_t ThreadsOfThisProcess() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}
#endif

class SealedMidStreamTest : public ::testing::TestWithParam<MidStreamCase> {};

// The file as it was, no working file left, every thread of the stream
// gone, and the file still taken out whole afterwards.
TEST_P(SealedMidStreamTest, LeavesTheFileAsItWas) {
  const MidStreamCase& c = GetParam();
  const size_t blocks = 8;
  // Eight whole blocks plus five bytes, so the stream spans several blocks and ends in a partial
  // one.
  Scene scene(c.op, blocks * kScrambleBlock + 5);
  const std::string before = ReadAll(scene.file);
  const testing::LockedTraits traitsBefore = TraitsOf(scene.file);

  // The fourth read of the file, or the fourth write beside it, found in a
  // run that breaks nothing on a copy of the scene.
  const auto nthCall = [&](const char* name) {
    // A separate scene run with FaultEnv armed to break nothing, only logging calls; the fourth
    // matching call's position, counted from one, is what the real run is armed at, which holds
    // only while both runs make the same calls in the same order.
    Scene probe(c.op, blocks * kScrambleBlock + 5);
    testing::FaultEnv env(testing::TestEnv());
    StoreContext ctx = probe.ctx;
    ctx.env = &env;
    env.Arm(testing::FaultEnv::Kind::kNone, 0);
    probe.Run(ctx);
    int seen = 0;
    for (size_t i = 0; i < env.log().size(); ++i) {
      const std::string& path = env.logPaths()[i];
      // Reads count only on the file; writes count on any other file in its folder, or on an empty
      // path, which an unnamed working file logs.
      const bool onFile =
          std::string(name) == "Read"
              ? path == probe.file
              // An unnamed working file has no path yet.
              : path.empty() || (path != probe.file && fs::path(path).parent_path() ==
                                                           fs::path(probe.file).parent_path());
      if (env.log()[i] == name && onFile && ++seen == 4) return static_cast<int>(i) + 1;
    }
    ADD_FAILURE() << "no fourth " << name;
    return 0;
  };
  testing::FaultEnv env(testing::TestEnv());
  StoreContext ctx = scene.ctx;
  ctx.env = &env;
  env.Arm(testing::FaultEnv::Kind::kNone, 0);
  // The cancelled case stays armed with nothing, so only the progress function breaks it.
  if (c.how == MidStream::kReadFails) env.Arm(testing::FaultEnv::Kind::kErrno, nthCall("Read"));
  if (c.how == MidStream::kWriteFails) env.Arm(testing::FaultEnv::Kind::kErrno, nthCall("Append"));
  // Returning false cancels: for the cancelled case that happens once four blocks are done, half
  // of the eight; the other cases always go on.
  const ProgressFn progress = [&](uint64_t done, uint64_t) {
    return c.how != MidStream::kCancelled || done < 4 * kScrambleBlock;
  };
#ifdef __linux__
  const size_t threadsBefore = ThreadsOfThisProcess();
#endif
  // A call that returns at all is a failure; Cancelled is expected only for the cancelled case,
  // and an IoError only for the other two, with exactly one fault fired.
  try {
    if (c.op == Op::kSealedAdd) {
      AddToVault(ctx, scene.file, progress);
    } else {
      RemoveFromVault(ctx, scene.file, progress);
    }
    ADD_FAILURE() << "nothing was broken";
  } catch (const Cancelled&) {
    EXPECT_EQ(c.how, MidStream::kCancelled);
  } catch (const IoError& e) {
    EXPECT_NE(c.how, MidStream::kCancelled) << e.what();
    EXPECT_EQ(env.fired(), 1);
  }
#ifdef __linux__
  EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore);
#endif
  // The file's bytes and traits must be as before, with no working file in its folder or the
  // store's.
  EXPECT_TRUE(ReadAll(scene.file) == before);
  EXPECT_EQ(TraitsOf(scene.file), traitsBefore);
  EXPECT_TRUE(WorkFilesIn(scene.dir.path()).empty());
  EXPECT_TRUE(WorkFilesIn(scene.ctx.paths.dir).empty());

  // A broken add leaves the file plain and out of the vault, so it is added again before the
  // take-out that must give back every plain byte.
  if (c.op == Op::kSealedAdd) {
    EXPECT_EQ(AddToVault(scene.ctx, scene.file), AddResult::Added);
  }
  EXPECT_EQ(RemoveFromVault(scene.ctx, scene.file), RemoveResult::Removed);
  EXPECT_TRUE(ReadAll(scene.file) == scene.plain);
}

INSTANTIATE_TEST_SUITE_P(Ways, SealedMidStreamTest, ::testing::ValuesIn(kMidStreams),
                         [](const ::testing::TestParamInfo<MidStreamCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tresoria
