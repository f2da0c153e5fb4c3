// Many files at once: a batch of several files in two folders, one of them
// missing, added or taken out in one store operation. Every platform call is
// broken in turn, killed after, and the power cut after, as for one add: each
// file ends wholly plain or wholly scrambled, its mark says which, and after
// the next start every scrambled file is listed and no plain one is. Then the
// refusals, Cancel, and what a step costs in syncs and index rewrites.

#include "store/vault/batch.h"

#include <gtest/gtest.h>

#include <algorithm>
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
#include "store/vault/seal_session.h"
#include "support/crash_child.h"
#include "support/fault_env.h"
#include "support/fault_sweep.h"
#include "support/file_state.h"
#include "support/sealed_store.h"
#include "support/store_fixture.h"
#include "support/store_probe.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace tresoria {
namespace {

namespace fs = std::filesystem;
using testing::FaultEnv;
using testing::Locked;
using testing::Plain;
using testing::ReadAll;
using testing::Shifted;
using testing::TempDir;
using testing::TraitsOf;
using testing::WorkFilesIn;
using testing::WriteAll;

enum class Op { kAdd, kRemove };

const char* OpLabel(Op op) { return op == Op::kAdd ? "Add" : "Remove"; }

std::string IndexText(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Four small files in two folders and a missing name between them, with a
// store whose index lists one other name.
struct Scene : testing::StoreOnTempDir {
  explicit Scene(Op op) : op(op) {
    PrepareStoreDir(ctx);
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    for (const char* name : {"a/1.bin", "a/2.bin", "b/3.bin", "b/4.bin"}) {
      const std::string path = dir / name;
      plain.push_back(testing::Pattern(1000 + 700 * files.size()));
      WriteAll(path, plain.back());
      fs::permissions(path, fs::perms(0644));
      files.push_back(path);
    }
    missing = dir / "a/gone.bin";
    batch = {{files[0], 1}, {files[1], 1}, {missing, 1}, {files[2], 1}, {files[3], 1}};
    WriteAll(ctx.paths.vaultIndex, IndexText({"other"}));
    if (op == Op::kRemove) {
      const BatchResult in = AddManyToVault(ctx, batch);
      if (in.done.size() != files.size()) ADD_FAILURE() << "the scene's add failed";
    }
  }

  void Run(const StoreContext& with) const {
    last = op == Op::kAdd ? AddManyToVault(with, batch) : RemoveManyFromVault(with, batch);
  }

  std::vector<std::string> Index() const { return testing::IndexLines(ctx); }

  bool IsScrambled(size_t i) const {
    return ReadAll(files[i]) == Shifted(plain[i], ScrambleConstant);
  }

  void ClearLeftovers() const {
    SweepStoreDir(ctx);
    for (const char* sub : {"a", "b"}) {
      const std::string folder = dir / sub;
      for (const auto& name : WorkFilesIn(folder)) {
        const std::string path = JoinPath(folder, name);
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
        fs::remove(path);
      }
    }
  }

  // The promises after a broken run, looked at with the real platform as the
  // next start would (the sweep has run).
  void Check(bool leftoversAllowed) const {
    std::vector<bool> scrambled;
    for (size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(files[i]);
      const std::string bytes = ReadAll(files[i]);
      const bool isPlain = bytes == plain[i];
      scrambled.push_back(IsScrambled(i));
      ASSERT_TRUE(isPlain || scrambled[i]) << "neither wholly plain nor wholly scrambled";
      EXPECT_EQ(TraitsOf(files[i]), scrambled[i] ? Locked() : Plain());
#ifndef _WIN32
      EXPECT_EQ(testing::ModeOf(files[i]), scrambled[i] ? 0444u : 0644u);
#endif
    }
    std::vector<std::string> lines;
    ASSERT_NO_THROW(lines = Index()) << "the index no longer reads";
    for (size_t i = 0; i < files.size(); ++i) {
      if (scrambled[i]) {
        EXPECT_TRUE(Contains(lines, files[i])) << files[i] << " locked unlisted";
      }
    }
    // The start: what a step left under way is finished, the record brought
    // into step.
    ASSERT_NO_THROW(BringRecordInStep(ctx));
    ASSERT_NO_THROW(lines = Index());
    EXPECT_TRUE(Contains(lines, "other"));
    EXPECT_FALSE(Contains(lines, missing));
    const VaultRecord record = VaultRecord::Read(ctx.env, ctx.paths.record);
    for (size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(files[i]);
      EXPECT_EQ(Contains(lines, files[i]), scrambled[i]) << IndexText(lines);
      const RecordEntry* entry = record.Find(files[i]);
      EXPECT_EQ(entry != nullptr && entry->Locked(), scrambled[i]);
      if (entry != nullptr && scrambled[i]) {
        EXPECT_TRUE(entry->Describes(ctx.env->OpenForReading(files[i])->Info()));
      }
    }
    if (leftoversAllowed) {
      ClearLeftovers();
    } else {
      EXPECT_TRUE(WorkFilesIn(dir / "a").empty());
      EXPECT_TRUE(WorkFilesIn(dir / "b").empty());
      EXPECT_TRUE(WorkFilesIn(ctx.paths.dir).empty());
    }
    // Everything taken out through the screen afterwards.
    std::vector<BatchFile> out;
    for (size_t i = 0; i < files.size(); ++i) {
      if (scrambled[i]) out.push_back({files[i], 1});
    }
    const BatchResult taken = RemoveManyFromVault(ctx, out);
    EXPECT_EQ(taken.done.size(), out.size());
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(ReadAll(files[i]), plain[i]);
      EXPECT_EQ(TraitsOf(files[i]), Plain());
    }
    EXPECT_EQ(Index(), std::vector<std::string>{"other"});
  }

  // What a run that nothing broke must reach.
  void CheckDone() const {
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->done, files);
    ASSERT_EQ(last->failed.size(), 1u);
    EXPECT_EQ(last->failed[0].name, missing);
    EXPECT_EQ(last->failed[0].reason, "File Does Not Exist!");
    EXPECT_FALSE(last->cancelled);
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(IsScrambled(i), op == Op::kAdd);
    std::vector<std::string> want = {"other"};
    if (op == Op::kAdd) want.insert(want.end(), files.begin(), files.end());
    EXPECT_EQ(Index(), want);
    Check(false);
  }

  Op op;
  std::vector<std::string> files;
  std::vector<std::string> plain;
  std::string missing;
  std::vector<BatchFile> batch;
  mutable std::optional<BatchResult> last;
};

class BatchFaultTest : public ::testing::TestWithParam<std::tuple<Op, testing::Fault>> {};

TEST_P(BatchFaultTest, EveryCallBrokenInTurn) {
  const auto& [op, fault] = GetParam();
  std::optional<Scene> scene;
  const int injected = testing::ForEachFault({fault},
                                             {.setUp = [&] { scene.emplace(op); },
                                              .run = testing::RunScene(scene),
                                              .check =
                                                  [&](const testing::SweepStep& s) {
                                                    if (s.clean) {
                                                      EXPECT_FALSE(s.failed);
                                                      scene->CheckDone();
                                                      return;
                                                    }
                                                    // A batch tells its failures file by file; it
                                                    // throws only where the store cannot be taken.
                                                    if (s.failed) {
                                                      EXPECT_FALSE(scene->last.has_value());
                                                    }
                                                    SweepStoreDir(scene->ctx);
                                                    scene->Check(s.RemoveWasBroken());
                                                  }},
                                             3000);
  std::printf("[ FAULTS   ] %d injected into a batch %s, %s, all survived\n", injected, OpLabel(op),
              fault.label);
}

std::string FaultCaseName(const ::testing::TestParamInfo<BatchFaultTest::ParamType>& info) {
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

INSTANTIATE_TEST_SUITE_P(Cases, BatchFaultTest,
                         ::testing::Combine(::testing::Values(Op::kAdd, Op::kRemove),
                                            ::testing::ValuesIn(testing::CommonFaults())),
                         FaultCaseName);

std::string OpName(const ::testing::TestParamInfo<Op>& info) { return OpLabel(info.param); }

// How many platform calls a whole run of the scene makes.
int CallsOfARun(Op op) {
  Scene scene(op);
  FaultEnv env(testing::TestEnv());
  StoreContext ctx = scene.ctx;
  ctx.env = &env;
  env.Arm(FaultEnv::Kind::kNone, 0);
  scene.Run(ctx);
  return env.calls();
}

// The kills and cuts go through every call of a whole run: a call the run
// expects to throw (a store file not made yet, say) ends no sweep early.
class BatchKillTest : public ::testing::TestWithParam<Op> {};

TEST_P(BatchKillTest, KilledAfterEveryCall) {
  const int calls = CallsOfARun(GetParam());
  int kills = 0;
  for (int n = 1; n <= calls && !HasFatalFailure(); ++n) {
    SCOPED_TRACE("killed after call " + std::to_string(n));
    Scene scene(GetParam());
    const testing::ChildEnd end =
        testing::RunKilledAfterCall(n, scene.ctx, [&](const StoreContext& ctx) { scene.Run(ctx); });
    if (end != testing::ChildEnd::kKilled) continue;  // the call threw, as expected
    ++kills;
    SweepStoreDir(scene.ctx);
    scene.Check(false);
  }
  Scene whole(GetParam());
  whole.Run(whole.ctx);
  whole.CheckDone();
  std::printf("[ KILLS    ] %d kill points survived in a batch %s of %d calls\n", kills,
              OpLabel(GetParam()), calls);
  EXPECT_GT(kills, calls / 2);
}

INSTANTIATE_TEST_SUITE_P(Ops, BatchKillTest, ::testing::Values(Op::kAdd, Op::kRemove), OpName);

class BatchPowerCutTest : public ::testing::TestWithParam<Op> {};

TEST_P(BatchPowerCutTest, PowerGoesAfterEveryCall) {
  if (!testing::kModelsPowerCut) GTEST_SKIP() << testing::kNoPowerCutModel;
  const int calls = CallsOfARun(GetParam());
  int made = 0;
  for (const testing::PowerCut& cut : testing::PowerCuts()) {
    for (int n = 1; n <= calls + 1 && !HasFatalFailure(); ++n) {
      SCOPED_TRACE(std::string(cut.label) + ", power cut after call " + std::to_string(n));
      Scene scene(GetParam());
      testing::PowerCutDisk disk({scene.dir / "a", scene.dir / "b", scene.ctx.paths.dir},
                                 scene.dir / "shadow", cut.names, scene.ctx.paths.dir);
      disk.Start();
      FaultEnv env(testing::TestEnv());
      env.Watch(&disk);
      env.Arm(FaultEnv::Kind::kPowerCut, n);
      StoreContext ctx = scene.ctx;
      ctx.env = &env;
      try {
        scene.Run(ctx);
      } catch (const StoreFailure&) {
      }
      env.Disarm();
      const bool finished = !disk.cut();
      if (finished && n <= calls) continue;  // the call threw, as expected: nothing was cut
      if (finished) disk.Cut();
      disk.Restore();
      if (!finished) ++made;
      SweepStoreDir(scene.ctx);
      if (finished) {
        // What the run said is gone with it; its effect must last.
        for (size_t i = 0; i < scene.files.size(); ++i) {
          EXPECT_EQ(scene.IsScrambled(i), GetParam() == Op::kAdd);
        }
      }
      scene.Check(false);
    }
  }
  std::printf("[ CUTS     ] %d power cuts survived in a batch %s of %d calls\n", made,
              OpLabel(GetParam()), calls);
  EXPECT_GT(made, calls);
}

INSTANTIATE_TEST_SUITE_P(Ops, BatchPowerCutTest, ::testing::Values(Op::kAdd, Op::kRemove), OpName);

class BatchTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    PrepareStoreDir(ctx_);
    EnsureIndex(ctx_);
  }

  std::string Make(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ / name;
    fs::create_directories(DirName(path));
    WriteAll(path, bytes);
    return path;
  }

  std::vector<std::string> Index() const { return testing::IndexLines(ctx_); }
};

// The files a single add would refuse are refused with its words, and the
// others are locked all the same.
TEST_F(BatchTest, RefusedFilesStopOnlyThemselves) {
  const std::string first = Make("first.txt", "one");
  const std::string readOnly = Make("read-only.txt", "two");
  fs::permissions(readOnly, fs::perms(0444));
  const std::string inStore = ctx_.paths.dir + "/mine.txt";
  WriteAll(inStore, "ours");
  const std::string last = Make("sub/last.txt", "three");
  const std::string locked = Make("locked.txt", "four");
  ASSERT_EQ(AddToVault(ctx_, locked), AddResult::Added);
  const std::vector<std::string> before = Index();

  const BatchResult r = AddManyToVault(ctx_, {{first, 3},
                                              {readOnly, 3},
                                              {inStore, 4},
                                              {dir_ / "none.txt", 0},
                                              {locked, 4},
                                              {first, 3},
                                              {last, 5}});
  EXPECT_EQ(r.done, (std::vector<std::string>{first, last}));
  ASSERT_EQ(r.failed.size(), 5u);
  const std::vector<std::pair<std::string, std::string>> want = {
      {readOnly, "File access denied."},
      {inStore, "The files in the Vault's own folder cannot be put into the Vault."},
      {dir_ / "none.txt", "File Does Not Exist!"},
      {locked, "File access denied."},
      {first, "File access denied."},
  };
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(r.failed[i].name, want[i].first);
    EXPECT_EQ(r.failed[i].reason, want[i].second);
  }
  EXPECT_EQ(ReadAll(first), Shifted("one", ScrambleConstant));
  EXPECT_EQ(ReadAll(last), Shifted("three", ScrambleConstant));
  EXPECT_EQ(ReadAll(readOnly), "two");
  EXPECT_EQ(ReadAll(inStore), "ours");
  std::vector<std::string> after = before;
  after.push_back(first);
  after.push_back(last);
  EXPECT_EQ(Index(), after);

  // Taking out: a plain file not listed is refused as one removal refuses it.
  const BatchResult out =
      RemoveManyFromVault(ctx_, {{first, 3}, {readOnly, 3}, {last, 5}, {locked, 4}});
  EXPECT_EQ(out.done, (std::vector<std::string>{first, last, locked}));
  ASSERT_EQ(out.failed.size(), 1u);
  EXPECT_EQ(out.failed[0].reason, "File is not in the Vault!");
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {first, "one"}, {last, "three"}, {locked, "four"}}) {
    EXPECT_EQ(ReadAll(name), bytes);
    EXPECT_EQ(TraitsOf(name), Plain());
  }
  EXPECT_TRUE(Index().empty());
}

// Cancel before a file, and in the middle of one: the files before are
// locked, the one at hand and the rest are as they were, and the index lists
// exactly the locked ones.
TEST_F(BatchTest, CancelLeavesTheFileAtHandAsItWas) {
  struct Case {
    const char* label;
    size_t at;     // the file the Cancel comes at
    bool midFile;  // between the blocks of its bytes, not before it
  };
  for (const Case& c : std::vector<Case>{{"before the third", 2, false},
                                         {"inside the third", 2, true},
                                         {"before the first", 0, false}}) {
    SCOPED_TRACE(c.label);
    TempDir folder;
    std::vector<std::string> names;
    std::vector<std::string> bytes;
    std::vector<BatchFile> batch;
    for (int i = 0; i < 5; ++i) {
      names.push_back(folder / ("f" + std::to_string(i)));
      bytes.push_back(testing::Pattern(i == 2 ? (3 << 20) : 100 + i));
      WriteAll(names.back(), bytes.back());
      batch.push_back({names.back(), bytes.back().size()});
    }
    const std::vector<std::string> before = Index();
    int calls = 0;
    const BatchResult r = AddManyToVault(ctx_, batch, [&](const BatchProgress& p) {
      EXPECT_EQ(p.count, 5u);
      EXPECT_LE(p.doneBytes, p.totalBytes);
      if (p.at < c.at) return true;
      if (!c.midFile) return false;
      // The first call for the file is before it; the next ones between its blocks.
      return ++calls < 2;
    });
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.notBegun, 5 - c.at);
    EXPECT_TRUE(r.failed.empty());
    EXPECT_EQ(r.done, std::vector<std::string>(names.begin(), names.begin() + c.at));
    std::vector<std::string> want = before;
    for (size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(ReadAll(names[i]), i < c.at ? Shifted(bytes[i], ScrambleConstant) : bytes[i]);
      EXPECT_EQ(TraitsOf(names[i]), i < c.at ? Locked() : Plain());
      if (i < c.at) want.push_back(names[i]);
    }
    EXPECT_EQ(Index(), want);
    EXPECT_TRUE(WorkFilesIn(folder.path()).empty());

    // The same for taking them out.
    std::vector<BatchFile> locked(batch.begin(), batch.begin() + c.at);
    calls = 0;
    const size_t stopAt = c.at / 2;
    const BatchResult out =
        RemoveManyFromVault(ctx_, locked, [&](const BatchProgress& p) { return p.at < stopAt; });
    EXPECT_EQ(out.cancelled, stopAt < c.at);
    EXPECT_EQ(out.done.size(), stopAt);
    for (size_t i = 0; i < c.at; ++i) {
      EXPECT_EQ(ReadAll(names[i]), i < stopAt ? bytes[i] : Shifted(bytes[i], ScrambleConstant));
    }
    RemoveManyFromVault(ctx_, locked);
    EXPECT_EQ(Index(), before);
  }
}

// Sealing on: a batch seals its files as one add does (neither plain nor
// shifted bytes, the mark on), and its take-out opens them again; with the
// key gone, every sealed file is refused, untouched.
TEST_F(BatchTest, SealsWhileSealingIsOn) {
  SealSession session;
  ASSERT_FALSE(testing::EnterAndSeal(ctx_, session, "13572468").empty());
  std::vector<BatchFile> batch;
  std::vector<std::string> bytes;
  for (int i = 0; i < 6; ++i) {
    bytes.push_back(testing::Pattern(500 + 90000 * i));
    batch.push_back(
        {Make((i % 2 ? "x/" : "y/") + std::to_string(i), bytes.back()), bytes.back().size()});
  }
  const BatchResult in = AddManyToVault(ctx_, batch);
  ASSERT_EQ(in.done.size(), batch.size());
  for (size_t i = 0; i < batch.size(); ++i) {
    const std::string now = ReadAll(batch[i].name);
    EXPECT_NE(now, bytes[i]);
    EXPECT_NE(now, Shifted(bytes[i], ScrambleConstant));
    EXPECT_EQ(TraitsOf(batch[i].name), Locked());
  }

  // Without the key the seals stay as they are.
  session.Forget();
  const BatchResult refused = RemoveManyFromVault(ctx_, batch);
  EXPECT_TRUE(refused.done.empty());
  ASSERT_EQ(refused.failed.size(), batch.size());
  EXPECT_EQ(refused.failed[0].reason,
            "This file is sealed, and the Vault's key is not open: enter the Recovery Key on the "
            "access screen.");
  EXPECT_EQ(TraitsOf(batch[0].name), Locked());

  ASSERT_EQ(CheckEntry(ctx_, Secret("13572468")), EntryResult::Granted);
  const BatchResult out = RemoveManyFromVault(ctx_, batch);
  EXPECT_EQ(out.done.size(), batch.size());
  for (size_t i = 0; i < batch.size(); ++i) {
    EXPECT_EQ(ReadAll(batch[i].name), bytes[i]);
    EXPECT_EQ(TraitsOf(batch[i].name), Plain());
  }
  EXPECT_TRUE(Index().empty());
  EXPECT_TRUE(WorkFilesIn(dir_ / "x").empty());
}

// Syncs and rewrites of one batch against the same files added one by one:
// the index is rewritten once per step, not per file, and each folder synced
// once per step; every file is still synced.
TEST_F(BatchTest, ASyncPerFileAndOneIndexRewritePerStep) {
  constexpr int kFiles = 40;
  const auto make = [&](const char* sub) {
    std::vector<BatchFile> batch;
    for (int i = 0; i < kFiles; ++i) {
      batch.push_back({Make(std::string(sub) + "/f" + std::to_string(i), "small"), 5});
    }
    return batch;
  };
  struct Count {
    int fileSyncs = 0;
    int folderSyncs = 0;
    int indexRewrites = 0;
  };
  const auto count = [&](const FaultEnv& env, const std::string& folder) {
    Count c;
    for (size_t i = 0; i < env.log().size(); ++i) {
      const std::string& call = env.log()[i];
      const std::string& path = env.logPaths()[i];
      if (call == "Sync") ++c.fileSyncs;
      if (call == "SyncFolder" && path == folder) ++c.folderSyncs;
      if (call == "ReplaceIn" && path == BaseName(ctx_.paths.vaultIndex)) ++c.indexRewrites;
    }
    return c;
  };
  FaultEnv env(testing::TestEnv());
  StoreContext counted = ctx_;
  counted.env = &env;

  const std::vector<BatchFile> one = make("one");
  env.Arm(FaultEnv::Kind::kNone, 0);
  for (const BatchFile& file : one) ASSERT_EQ(AddToVault(counted, file.name), AddResult::Added);
  const Count single = count(env, dir_ / "one");

  const std::vector<BatchFile> many = make("many");
  env.Arm(FaultEnv::Kind::kNone, 0);
  const BatchResult r = AddManyToVault(counted, many);
  ASSERT_EQ(r.done.size(), many.size());
  const Count batch = count(env, dir_ / "many");
  std::printf(
      "[ SYNCS    ] %d files one by one: %d syncs, %d folder syncs, %d index rewrites; "
      "in a batch: %d, %d, %d\n",
      kFiles, single.fileSyncs, single.folderSyncs, single.indexRewrites, batch.fileSyncs,
      batch.folderSyncs, batch.indexRewrites);
  EXPECT_EQ(single.indexRewrites, kFiles);
  EXPECT_EQ(batch.indexRewrites, 1);
  EXPECT_GE(single.folderSyncs, kFiles);
  // The files' own folder: once for the files, once for its hidden list.
  EXPECT_LE(batch.folderSyncs, 2);
  // Each file synced once, and the store's own files a few times a step.
  EXPECT_GE(batch.fileSyncs, kFiles);
  EXPECT_LE(batch.fileSyncs, kFiles + 10);
  EXPECT_GE(single.fileSyncs, 5 * kFiles);

  env.Arm(FaultEnv::Kind::kNone, 0);
  const BatchResult out = RemoveManyFromVault(counted, many);
  ASSERT_EQ(out.done.size(), many.size());
  const Count removal = count(env, dir_ / "many");
  EXPECT_EQ(removal.indexRewrites, 1);
  EXPECT_LE(removal.folderSyncs, 2);
  EXPECT_LE(removal.fileSyncs, kFiles + 10);
}

}  // namespace
}  // namespace tresoria
