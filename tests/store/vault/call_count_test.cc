// How many platform calls one small add and one small remove make, counted
// with the failing wrapper unarmed, so that a change which brings back a
// guard per helper or a look at the store's files per add shows here. The
// counts are printed ("[ CALLS    ]") for the figures quoted in notes.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "store/base/paths.h"
#include "store/index/vault_index.h"
#include "store/vault/locking.h"
#include "support/fault_env.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace tresoria {
namespace {

using testing::FaultEnv;

std::map<std::string, int> Tally(const std::vector<std::string>& log) {
  std::map<std::string, int> by;
  for (const auto& call : log) ++by[call];
  return by;
}

void Print(const char* what, const FaultEnv& env) {
  std::string line;
  for (const auto& [name, n] : Tally(env.log())) line += " " + name + "=" + std::to_string(n);
  std::printf("[ CALLS    ] %s: %d platform calls:%s\n", what, env.calls(), line.c_str());
  // The calls one by one, with their paths, when asked for.
  if (std::getenv("TRESORIA_CALLS") == nullptr) return;
  for (size_t i = 0; i < env.log().size(); ++i) {
    std::printf("  %s %s\n", env.log()[i].c_str(), env.logPaths()[i].c_str());
  }
}

class CallCountTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    PrepareStoreDir(ctx_);
    EnsureIndex(ctx_);
    file_ = dir_ / "small.txt";
    testing::WriteAll(file_, "a small file\n");
    counted_ = ctx_;
    counted_.env = &env_;
  }

  // Counts afresh, then adds the small file to the vault or takes it out.
  void AddOrRemove(bool adding) {
    env_.Arm(FaultEnv::Kind::kNone, 0);
    if (adding) {
      ASSERT_EQ(AddToVault(counted_, file_), AddResult::Added);
    } else {
      ASSERT_EQ(RemoveFromVault(counted_, file_), RemoveResult::Removed);
    }
  }

  FaultEnv env_{testing::TestEnv()};
  StoreContext counted_;
  std::string file_;
};

TEST_F(CallCountTest, OneSmallAddAndRemove) {
  ASSERT_NO_FATAL_FAILURE(AddOrRemove(true));
  Print("add", env_);
  const auto add = Tally(env_.log());

  ASSERT_NO_FATAL_FAILURE(AddOrRemove(false));
  Print("remove", env_);
  const auto remove = Tally(env_.log());

  for (const auto* tally : {&add, &remove}) {
    const auto count = [&](const char* name) {
      auto it = tally->find(name);
      return it == tally->end() ? 0 : it->second;
    };
    // One lock per action, and the folder was prepared at start.
    EXPECT_EQ(count("LockStore"), 1);
    EXPECT_EQ(count("MakeOwnerOnly"), 0);
    EXPECT_EQ(count("CreateDir"), 0);
  }
}

// The store's own files are opened where they are read, never looked up
// first, and the file's name is made absolute once.
TEST_F(CallCountTest, StoreFilesAreNotLookedUp) {
  for (bool adding : {true, false}) {
    SCOPED_TRACE(adding ? "add" : "remove");
    ASSERT_NO_FATAL_FAILURE(AddOrRemove(adding));
    int absolute = 0;
    for (size_t i = 0; i < env_.log().size(); ++i) {
      const std::string& path = env_.logPaths()[i];
      if (env_.log()[i] == "AbsoluteName") ++absolute;
      if (env_.log()[i] != "Stat") continue;
      for (const std::string* own :
           {&ctx_.paths.accessCode, &ctx_.paths.illegalLog, &ctx_.paths.vaultIndex}) {
        EXPECT_NE(path, *own);
      }
    }
    EXPECT_EQ(absolute, 1);
  }
}

// File flags are copied only onto a working file beside the user's files:
// the store's own files are ours, while the folder's hidden list is the
// user's and keeps its flags as the file does.
TEST_F(CallCountTest, FlagsAreKeptForTheUsersFilesAlone) {
  const std::string hiddenList = env_.HiddenListName();
  if (!hiddenList.empty()) testing::WriteAll(dir_ / hiddenList, "another\n");
  for (bool adding : {true, false}) {
    SCOPED_TRACE(adding ? "add" : "remove");
    ASSERT_NO_FATAL_FAILURE(AddOrRemove(adding));
    int kept = 0;
    for (size_t i = 0; i < env_.log().size(); ++i) {
      if (env_.log()[i] != "KeepFlags") continue;
      ++kept;
      EXPECT_EQ(DirName(env_.logPaths()[i]), dir_.path()) << env_.logPaths()[i];
    }
    EXPECT_EQ(kept, hiddenList.empty() ? 1 : 2);
  }
}

}  // namespace
}  // namespace tresoria
