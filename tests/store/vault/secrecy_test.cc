// What keeps the code and the index from other accounts and from the
// clear: private modes after every operation that writes, whatever the
// umask and whatever modes older files had; and entry decided only by the
// verifier, through libsodium.

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <filesystem>

#include "store/index/vault_index.h"
#include "store/vault/access_code.h"
#include "store/vault/locking.h"
#include "store/vault/tell_tale.h"
#include "support/file_state.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

namespace tresoria {
namespace {

namespace fs = std::filesystem;
using testing::ModeOf;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

// Runs with the most permissive umask, so only the store's own modes count.
class OpenUmask {
 public:
  OpenUmask() : old_(::umask(0)) {}
  ~OpenUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

enum Wrote { kCode = 1, kLog = 2, kIndex = 4 };

struct WriteCase {
  const char* label;
  std::function<void(const StoreContext&, const std::string& userFile)> op;
  int wrote;  // the store files the operation writes
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.label; }

class PrivateModesTest : public ::testing::TestWithParam<WriteCase> {};

// Store files left by an older copy with wide modes (the folder is made
// private at every start): each file an operation writes is 0600 after it.
TEST_P(PrivateModesTest, EveryFileWrittenIsPrivate) {
  OpenUmask open;
  testing::StoreOnTempDir store;
  const TempDir& dir = store.dir;
  StoreContext& ctx = store.ctx;
  PrepareStoreDir(ctx);
  WriteAll(ctx.paths.accessCode, "12345678\r\n");
  WriteAll(ctx.paths.illegalLog, "");
  WriteAll(ctx.paths.vaultIndex, "");
  for (const auto* p : {&ctx.paths.accessCode, &ctx.paths.illegalLog, &ctx.paths.vaultIndex}) {
    ::chmod(p->c_str(), 0666);
  }
  const std::string userFile = dir / "mine.txt";
  WriteAll(userFile, "mine");
  ::chmod(userFile.c_str(), 0644);

  GetParam().op(ctx, userFile);

  EXPECT_EQ(ModeOf(ctx.paths.dir), 0700u);
  const int wrote = GetParam().wrote;
  const std::pair<int, const std::string*> files[] = {{kCode, &ctx.paths.accessCode},
                                                      {kLog, &ctx.paths.illegalLog},
                                                      {kIndex, &ctx.paths.vaultIndex}};
  for (const auto& [bit, path] : files) {
    if (wrote & bit) {
      EXPECT_EQ(ModeOf(*path), 0600u) << *path;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ops, PrivateModesTest,
    ::testing::Values(
        WriteCase{"SetCode",
                  [](const StoreContext& ctx, const std::string&) {
                    SetCode(ctx, Secret("24682468"), Secret("24682468"));
                  },
                  kCode},
        WriteCase{"PlainCodeRewrittenAtGrant",
                  [](const StoreContext& ctx, const std::string&) {
                    CheckEntry(ctx, Secret("12345678"));
                  },
                  kCode},
        WriteCase{"WrongEntryLogged",
                  [](const StoreContext& ctx, const std::string&) { CheckEntry(ctx, Secret("0")); },
                  kLog},
        WriteCase{"RecordIllegalAttempt",
                  [](const StoreContext& ctx, const std::string&) { RecordIllegalAttempt(ctx); },
                  kLog},
        WriteCase{"ClearLog", [](const StoreContext& ctx, const std::string&) { ClearLog(ctx); },
                  kLog},
        WriteCase{"EnsureIndexCreates",
                  [](const StoreContext& ctx, const std::string&) {
                    ::unlink(ctx.paths.vaultIndex.c_str());
                    EnsureIndex(ctx);
                  },
                  kIndex},
        WriteCase{"TellTaleCreatesLogAndIndex",
                  [](const StoreContext& ctx, const std::string&) {
                    ::unlink(ctx.paths.illegalLog.c_str());
                    ::unlink(ctx.paths.vaultIndex.c_str());
                    TellTaleReport report;
                    RunTellTale(ctx, report);
                  },
                  kLog | kIndex},
        WriteCase{"AddToVault",
                  [](const StoreContext& ctx, const std::string& file) { AddToVault(ctx, file); },
                  kIndex},
        WriteCase{"RemoveFromVault",
                  [](const StoreContext& ctx, const std::string& file) {
                    AddToVault(ctx, file);
                    ::chmod(ctx.paths.vaultIndex.c_str(), 0666);
                    RemoveFromVault(ctx, file);
                  },
                  kIndex}),
    [](const auto& info) { return std::string(info.param.label); });

// A verifier that libsodium made on its own, with no help from the store,
// opens for its code and for nothing one keystroke away from it: entry is
// decided by crypto_pwhash_str_verify, not by anything the store keeps.
TEST(VerifierTest, GrantsOnlyItsOwnCode) {
  ASSERT_GE(sodium_init(), 0);
  testing::StoreOnTempDir store;
  StoreContext& ctx = store.ctx;
  PrepareStoreDir(ctx);
  const std::string code = "13572468";
  char verifier[crypto_pwhash_STRBYTES];
  ASSERT_EQ(crypto_pwhash_str(verifier, code.data(), code.size(), crypto_pwhash_OPSLIMIT_MIN,
                              crypto_pwhash_MEMLIMIT_MIN),
            0);
  WriteAll(ctx.paths.accessCode, std::string(verifier) + "\r\n");

  std::vector<std::string> near = {"", "1357246", "135724680", "31572468", verifier};
  for (size_t i = 0; i < code.size(); ++i) {
    std::string off = code;
    off[i] = static_cast<char>('0' + (off[i] - '0' + 1) % 10);
    near.push_back(off);
  }
  for (const auto& entry : near) {
    EXPECT_EQ(CheckEntry(ctx, Secret(entry)), EntryResult::Denied) << entry;
  }
  EXPECT_EQ(CheckEntry(ctx, Secret(code)), EntryResult::Granted);
  EXPECT_EQ(ReadAll(ctx.paths.accessCode), std::string(verifier) + "\r\n")
      << "a verifier is never rewritten";
}

}  // namespace
}  // namespace tresoria
