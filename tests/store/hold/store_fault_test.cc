// Breaks every platform call of the access code, the log, the index reads
// and the tell-tale in turn (EIO, ENOSPC and a short write; once, and from
// that call on) and checks what must hold after any failure: the stored code
// still opens the vault and nothing else does, the index reads with the
// names it had, a locked file stays wholly locked and comes out whole, the
// store keeps its private modes, and no working file is left behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "store/base/io_error.h"
#include "store/hold/sweep.h"
#include "store/index/vault_index.h"
#include "store/vault/access_code.h"
#include "store/vault/locking.h"
#include "store/vault/tell_tale.h"
#include "support/crash_child.h"
#include "support/fault_env.h"
#include "support/fault_sweep.h"
#include "support/file_state.h"
#include "support/store_fixture.h"
#include "support/store_probe.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"

namespace tresoria {
namespace {

namespace fs = std::filesystem;
using testing::FaultEnv;
using testing::ModeOf;
using testing::ReadAll;
using testing::SnapshotTree;
using testing::TempDir;
using testing::Tree;
using testing::WorkFilesIn;
using testing::WriteAll;

constexpr char kCode[] = "12345678";
constexpr char kNewCode[] = "99998888";
constexpr char kWrong[] = "87654321";
constexpr char kOldRecord[] = "1/2/23  3:04:05 am\r\n";
// What the test clock and the fallback regional settings write.
constexpr const char* kNewRecord = testing::kTestTimeRecord;

enum class Op {
  kCheckRight,
  kCheckWrong,
  kCheckPlainRight,  // a code kept in the clear, rewritten at its grant
  kCheckPlainWrong,
  kRecord,
  kSetCode,
  kClearLog,
  kEnsureMissing,
  kEnsurePresent,
  kLoadIndex,
  kAllExist,
  kTellTale,
  kTellTaleFirstRun,
};

// The store as a user has it: a code, an old record in the log, and an
// index listing one locked file and one that has gone missing. The first
// run and the missing index start from less.
struct Scene : testing::StoreOnTempDir {
  explicit Scene(Op op) : op(op) {
    fs::create_directory(files);
    if (op == Op::kTellTaleFirstRun) return;
    PrepareStoreDir(ctx);
    if (op == Op::kCheckPlainRight || op == Op::kCheckPlainWrong) {
      WriteAll(ctx.paths.accessCode, std::string(kCode) + "\r\n");
      fs::permissions(ctx.paths.accessCode, fs::perms(0600));
    } else if (SetCode(ctx, Secret(kCode), Secret(kCode)) != SetCodeResult::Updated) {
      ADD_FAILURE() << "no code";
    }
    WriteAll(ctx.paths.illegalLog, kOldRecord);
    fs::permissions(ctx.paths.illegalLog, fs::perms(0600));
    if (op == Op::kEnsureMissing) return;
    EnsureIndex(ctx);
    AppendToIndex(ctx, files + "/gone.txt");
    WriteAll(locked, "the user's own words");
    if (AddToVault(ctx, locked) != AddResult::Added) ADD_FAILURE() << "not locked";
    indexBefore = Index();
    userFiles = SnapshotTree(files);
  }

  bool HadCode() const { return op != Op::kTellTaleFirstRun; }
  bool HadIndex() const { return op != Op::kTellTaleFirstRun && op != Op::kEnsureMissing; }

  void Run(const StoreContext& with) const {
    TellTaleReport report;
    switch (op) {
      case Op::kCheckRight:
      case Op::kCheckPlainRight:
        EXPECT_EQ(CheckEntry(with, Secret(kCode)), EntryResult::Granted);
        break;
      case Op::kCheckWrong:
      case Op::kCheckPlainWrong:
        EXPECT_EQ(CheckEntry(with, Secret(kWrong)), EntryResult::Denied);
        break;
      case Op::kRecord:
        RecordIllegalAttempt(with);
        break;
      case Op::kSetCode:
        EXPECT_EQ(SetCode(with, Secret(kNewCode), Secret(kNewCode)), SetCodeResult::Updated);
        break;
      case Op::kClearLog:
        ClearLog(with);
        break;
      case Op::kEnsureMissing:
        EXPECT_FALSE(EnsureIndex(with));
        break;
      case Op::kEnsurePresent:
        EXPECT_TRUE(EnsureIndex(with));
        break;
      case Op::kLoadIndex:
        EXPECT_EQ(testing::IndexLines(with), indexBefore);
        break;
      case Op::kAllExist:
        EXPECT_FALSE(AllListedFilesExist(with));
        break;
      case Op::kTellTale:
        RunTellTale(with, report);
        EXPECT_EQ(report.vaultFiles, "File(s) Missing");
        break;
      case Op::kTellTaleFirstRun:
        RunTellTale(with, report);
        EXPECT_EQ(report.systemFiles, "Not Verified");
        break;
    }
  }

  std::vector<std::string> Index() const { return testing::IndexLines(ctx); }

  // Whether the broken call came while the code file was still being read
  // (its Close is the read's last call): only then may a right entry fail.
  static bool BrokeTheCodeRead(const testing::SweepStep& s) {
    const auto& log = s.env.log();
    auto broken = log.begin() + std::min<size_t>(log.size(), s.call - 1);
    // A short write breaks the first write from the armed call on.
    if (s.fault.kind == FaultEnv::Kind::kShortWrite)
      broken = std::find(broken, log.end(), "Append");
    return std::find(log.begin(), broken, "Close") == broken;
  }

  // Whether every broken call was the vault check's look at a listed file.
  bool BrokeOnlyListedFiles(const testing::SweepStep& s) const {
    if (op != Op::kAllExist && op != Op::kTellTale) return false;
    const auto& broken = s.env.broken();
    return !broken.empty() && std::all_of(broken.begin(), broken.end(), [&](const auto& call) {
      return (call.first == "Stat" && std::find(indexBefore.begin(), indexBefore.end(),
                                                call.second) != indexBefore.end()) ||
             call.second == ctx.paths.checked;  // the folders' record only saves reads
    });
  }

  // Whether the operation may write the log, and so which texts it may hold.
  bool MayWriteLog() const {
    return op == Op::kCheckWrong || op == Op::kCheckPlainWrong || op == Op::kRecord ||
           op == Op::kClearLog || op == Op::kTellTaleFirstRun;
  }

  // What the log holds once the operation has written it.
  std::string NewLog() const {
    return op == Op::kClearLog || op == Op::kTellTaleFirstRun ? "" : kNewRecord;
  }

  // The promises, checked with the real platform after a broken run.
  void Check(bool leftoversAllowed) const {
    // Private modes, whatever was rewritten (on Windows the access lists,
    // which the layer's own tests check).
#ifndef _WIN32
    if (fs::exists(ctx.paths.dir)) {
      EXPECT_EQ(ModeOf(ctx.paths.dir), 0700u) << "store folder";
    }
    for (const auto* path : {&ctx.paths.accessCode, &ctx.paths.illegalLog, &ctx.paths.vaultIndex}) {
      if (fs::exists(*path)) {
        EXPECT_EQ(ModeOf(*path), 0600u) << *path;
      }
    }
#endif

    // The log: the old record, or what this operation writes whole, never a
    // part of it.
    if (fs::exists(ctx.paths.illegalLog)) {
      const std::string log = ReadAll(ctx.paths.illegalLog);
      const bool ok = log == (HadCode() ? kOldRecord : "") || (MayWriteLog() && log == NewLog());
      EXPECT_TRUE(ok) << "log holds: " << log;
    }

    // The index: readable, with the names it held (the missing one may have
    // been created empty, or not at all).
    if (HadIndex()) {
      std::vector<std::string> lines;
      ASSERT_NO_THROW(lines = Index()) << "the index no longer reads";
      EXPECT_EQ(lines, indexBefore);
    } else if (fs::exists(ctx.paths.vaultIndex)) {
      EXPECT_EQ(ReadAll(ctx.paths.vaultIndex), "");
    }

    // The user's locked file: untouched bytes, mode and marks.
    EXPECT_EQ(SnapshotTree(files), userFiles);

    if (!leftoversAllowed) {
      if (fs::exists(ctx.paths.dir)) {
        EXPECT_TRUE(WorkFilesIn(ctx.paths.dir).empty());
      }
      EXPECT_TRUE(WorkFilesIn(files).empty());
    }
    SweepStoreDir(ctx);

    // The code: the old one (or, after a change, exactly one of old and
    // new) opens the vault, and a wrong or empty entry does not.
    if (HadCode()) {
      const bool oldOpens = CheckEntry(ctx, Secret(kCode)) == EntryResult::Granted;
      const bool newOpens =
          op == Op::kSetCode && CheckEntry(ctx, Secret(kNewCode)) == EntryResult::Granted;
      EXPECT_TRUE(oldOpens != newOpens) << "old " << oldOpens << ", new " << newOpens;
      EXPECT_EQ(CheckEntry(ctx, Secret(kWrong)), EntryResult::Denied);
      EXPECT_EQ(CheckEntry(ctx, Secret("")), EntryResult::Denied);
      EXPECT_EQ(ReadAll(ctx.paths.accessCode).find(kCode), std::string::npos)
          << "the code stands in the clear";
    } else {
      EXPECT_FALSE(fs::exists(ctx.paths.accessCode)) << "a failure set a code";
    }

    // And the locked file still comes out whole.
    if (HadIndex()) {
      EXPECT_EQ(RemoveFromVault(ctx, locked), RemoveResult::Removed);
      EXPECT_EQ(ReadAll(locked), "the user's own words");
    }
  }

  Op op;
  std::string files = dir / "files";
  std::string locked = files + "/v.bin";
  std::vector<std::string> indexBefore;
  Tree userFiles;
};

struct SweepCase {
  const char* label;
  Op op;
};

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.label; }

class StoreFaultSweepTest : public ::testing::TestWithParam<SweepCase> {};

TEST_P(StoreFaultSweepTest, EveryCallBrokenInTurn) {
  const Op op = GetParam().op;
  std::optional<Scene> scene;
  const int injected = testing::ForEachFault(
      testing::CommonFaults(),
      {.setUp = [&] { scene.emplace(op); },
       .run = testing::RunScene(scene),
       .check =
           [&](const testing::SweepStep& s) {
             if (s.clean) {
               EXPECT_FALSE(s.failed);
               scene->Check(false);
               return;
             }
             // No failure is ever reported as success;
             // but a right plain code grants whatever
             // breaks its rewrite into a verifier.
             const bool mayGrant = op == Op::kCheckPlainRight && !scene->BrokeTheCodeRead(s);
             // A listed file that cannot be looked at is missing to the
             // vault check, which goes on, as it does without its record
             // of the folders.
             const bool mayCount = scene->BrokeOnlyListedFiles(s);
             // A log rewritten whole, only the swapped-out old log not
             // removed: the record was made.
             const bool mayFinish = s.BrokeOnlyTheLeftBehind();
             if (s.fired) {
               EXPECT_EQ(s.failed, !mayGrant && !mayCount && !mayFinish)
                   << s.env.lastBroken() << " at call " << s.call;
             }
             scene->Check(s.RemoveWasBroken());
           }},
      500);
  std::printf("[ FAULTS   ] %d injected into %s, all survived\n", injected, GetParam().label);
  RecordProperty("faults_injected", injected);
  EXPECT_GT(injected, 0);
}

INSTANTIATE_TEST_SUITE_P(Ops, StoreFaultSweepTest,
                         ::testing::Values(SweepCase{"CheckEntryRight", Op::kCheckRight},
                                           SweepCase{"CheckEntryWrong", Op::kCheckWrong},
                                           SweepCase{"CheckEntryPlainRight", Op::kCheckPlainRight},
                                           SweepCase{"CheckEntryPlainWrong", Op::kCheckPlainWrong},
                                           SweepCase{"RecordIllegalAttempt", Op::kRecord},
                                           SweepCase{"SetCode", Op::kSetCode},
                                           SweepCase{"ClearLog", Op::kClearLog},
                                           SweepCase{"EnsureIndexMissing", Op::kEnsureMissing},
                                           SweepCase{"EnsureIndexPresent", Op::kEnsurePresent},
                                           SweepCase{"LoadIndex", Op::kLoadIndex},
                                           SweepCase{"AllListedFilesExist", Op::kAllExist},
                                           SweepCase{"RunTellTale", Op::kTellTale},
                                           SweepCase{"RunTellTaleFirstRun", Op::kTellTaleFirstRun}),
                         [](const auto& info) { return std::string(info.param.label); });

// A child changes the code (or has a plain code turned into a verifier, or
// writes the log) and is killed right after its Nth platform call; the
// parent, as the next start would, sweeps the store folder and checks.
class StoreCrashSweepTest : public ::testing::TestWithParam<SweepCase> {};

TEST_P(StoreCrashSweepTest, KilledAfterEveryCall) {
  std::optional<Scene> scene;
  const int kills = testing::ForEachKill({.setUp =
                                              [&] {
                                                scene.emplace(GetParam().op);
                                                return scene->ctx;
                                              },
                                          .run = [&](const StoreContext& ctx) { scene->Run(ctx); },
                                          .check =
                                              [&](const testing::KillStep& step) {
                                                if (!step.finished) SweepStoreDir(scene->ctx);
                                                scene->Check(false);
                                              },
                                          .atLeast = 4},
                                         500);
  std::printf("[ KILLS    ] %d kill points survived in %s\n", kills, GetParam().label);
  RecordProperty("kill_points", kills);
}

INSTANTIATE_TEST_SUITE_P(Ops, StoreCrashSweepTest,
                         ::testing::Values(SweepCase{"SetCode", Op::kSetCode},
                                           SweepCase{"CheckEntryPlainRight", Op::kCheckPlainRight},
                                           SweepCase{"CheckEntryWrong", Op::kCheckWrong},
                                           SweepCase{"RunTellTaleFirstRun", Op::kTellTaleFirstRun}),
                         [](const auto& info) { return std::string(info.param.label); });

// The power goes right after each call in turn (see locking_fault_test.cc);
// a code change that finished must last.
class StorePowerCutTest : public ::testing::TestWithParam<SweepCase> {};

TEST_P(StorePowerCutTest, PowerGoesAfterEveryCall) {
  if (!testing::kModelsPowerCut) GTEST_SKIP() << testing::kNoPowerCutModel;
  const Op op = GetParam().op;
  std::optional<Scene> scene;
  const int cuts = testing::ForEachPowerCut(
      testing::PowerCuts(),
      testing::ScenePowerCutSweep(
          scene, [&] { scene.emplace(op); },
          [&] {
            return std::vector<std::string>{scene->files, scene->ctx.paths.dir};
          },
          [&](const testing::CutStep& s) {
            SweepStoreDir(scene->ctx);
            if (s.finished && op == Op::kSetCode) {
              EXPECT_EQ(CheckEntry(scene->ctx, Secret(kNewCode)), EntryResult::Granted)
                  << "the new code did not last";
            }
            if (s.finished && (op == Op::kRecord || op == Op::kCheckWrong)) {
              EXPECT_EQ(ReadAll(scene->ctx.paths.illegalLog), kNewRecord)
                  << "the new record did not last";
            }
            scene->Check(false);
          }));
  std::printf("[ CUTS     ] %d power cuts survived in %s\n", cuts, GetParam().label);
  RecordProperty("power_cuts", cuts);
  EXPECT_GT(cuts, 3);
}

INSTANTIATE_TEST_SUITE_P(Ops, StorePowerCutTest,
                         ::testing::Values(SweepCase{"SetCode", Op::kSetCode},
                                           SweepCase{"CheckEntryPlainRight", Op::kCheckPlainRight},
                                           SweepCase{"CheckEntryWrong", Op::kCheckWrong},
                                           SweepCase{"RecordIllegalAttempt", Op::kRecord},
                                           SweepCase{"ClearLog", Op::kClearLog},
                                           SweepCase{"RunTellTaleFirstRun", Op::kTellTaleFirstRun}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace tresoria
