// Taking over the older program's store: its index in the ANSI code page,
// its plain code, and the files it locked (scrambled by the constant, hidden
// and read-only, no mark), which come out whole through Remove; and a kill at
// any point of the takeover, which the next start finishes.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/xattr.h>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>

#include "store/files/files.h"
#include "store/hold/sweep.h"
#include "store/hold/takeover.h"
#include "store/index/vault_index.h"
#include "store/vault/access_code.h"
#include "store/vault/locking.h"
#include "support/crash_child.h"
#include "support/file_state.h"
#include "support/store_fixture.h"

namespace tresoria {
namespace {

namespace fs = std::filesystem;
using testing::Shifted;

fs::path Utf8Path(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

void Put(const std::string& path, const std::string& data) {
  std::ofstream out(Utf8Path(path), std::ios::binary | std::ios::trunc);
  out << data;
}

std::string Get(const std::string& path) {
  std::ifstream in(Utf8Path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file as the older program left it locked: its bytes shifted by the
// constant, then hidden and read-only as asked, and no mark.
void LeaveAsTheOlderProgramDid(const std::string& path, const std::string& plain, bool hidden,
                               bool readOnly) {
  Put(path, Shifted(plain, ScrambleConstant));
#ifdef _WIN32
  // Hidden first: set together, a non-root Wine user loses it.
  const std::wstring wide = Utf8Path(path).wstring();
  if (hidden) {
    ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN));
  }
  if (readOnly) {
    ASSERT_TRUE(SetFileAttributesW(wide.c_str(),
                                   (hidden ? FILE_ATTRIBUTE_HIDDEN : 0) | FILE_ATTRIBUTE_READONLY));
  }
#else
  // Where Wine and Samba keep the attributes on Linux.
  const char* value = hidden && readOnly ? "0x3" : hidden ? "0x2" : "0x1";
  if (hidden || readOnly) {
    if (::setxattr(path.c_str(), "user.DOSATTRIB", value, 3, 0) != 0) {
      GTEST_SKIP() << "the temporary folder holds no user xattrs";
    }
  }
  if (readOnly) {
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  }
#endif
}

// The ANSI code page the tests stand in for: Latin-1, where each byte is
// its own code point.
std::string FromLatin1(const std::string& line) {
  std::string out;
  for (unsigned char c : line) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

struct OldLockCase {
  const char* label;
  bool hidden, readOnly, listed;
  // What Remove leaves: the plain bytes (else the scrambled ones, untouched).
  bool restored;
  bool refused;
};

class OldLockTest : public testing::StoreTest, public ::testing::WithParamInterface<OldLockCase> {};

TEST_P(OldLockTest, OnlyAListedFileBothHiddenAndReadOnlyIsUnscrambled) {
  const OldLockCase& c = GetParam();
  PrepareStoreDir(ctx_);
  const std::string path = dir_ / "plans.txt";
  const std::string plain = "every byte: \x01\x7f\x80\xff";
  LeaveAsTheOlderProgramDid(path, plain, c.hidden, c.readOnly);
  if (IsSkipped()) return;
  Put(ctx_.paths.vaultIndex, c.listed ? path + "\r\n" : "");
  if (c.refused) {
    EXPECT_THROW(RemoveFromVault(ctx_, path), Refusal);
  } else {
    EXPECT_EQ(RemoveFromVault(ctx_, path), RemoveResult::Removed);
  }
  EXPECT_EQ(Get(path), c.restored ? plain : Shifted(plain, ScrambleConstant));
  if (c.restored) {
    EXPECT_EQ(testing::TraitsOf(path), testing::Plain());
  }
  EXPECT_EQ(Get(ctx_.paths.vaultIndex), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OldLockTest,
    ::testing::Values(OldLockCase{"HiddenReadOnlyListed", true, true, true, true, false},
                      // Never shifted on a guess: only the line goes.
                      OldLockCase{"HiddenOnly", true, false, true, false, false},
                      OldLockCase{"ReadOnlyOnly", false, true, true, false, false},
                      OldLockCase{"HiddenReadOnlyUnlisted", true, true, false, false, true}),
    [](const auto& info) { return std::string(info.param.label); });

// The older program's store: a plain code, a log, and an index in Latin-1
// listing two files it locked, one of them by an accented name.
class TakeOverTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    fs::create_directories(old_);
    Put(Old("shell.ift"), "40718263\r\n");
    Put(Old("shell.ith"), "1/2/03  4:05:06 am\r\n");
    Put(Old("vault.dat"), first_ + "\r\n" + second_ + "\r\n");
    for (const std::string& name : {first_, second_}) {
      LeaveAsTheOlderProgramDid(FromLatin1(name), Plain(name), true, true);
    }
  }
  std::string Old(const std::string& name) const { return old_ + "/" + name; }
  static std::string Plain(const std::string& name) { return "the bytes of " + name + "\r\n"; }
  void TakeOver(const StoreContext& ctx) const {
    PrepareStoreDir(ctx);
    MigrateOldStore(ctx, {dir_ / "VirtualStore", old_}, FromLatin1);
    SweepStoreDir(ctx);
  }
  void ExpectTakenOverAndRemovable() {
    EXPECT_EQ(Get(ctx_.paths.vaultIndex),
              FromLatin1(first_) + "\r\n" + FromLatin1(second_) + "\r\n");
    EXPECT_EQ(Get(ctx_.paths.illegalLog), "1/2/03  4:05:06 am\r\n");
    EXPECT_EQ(CheckEntry(ctx_, Secret("40718263")), EntryResult::Granted);
    // Its first grant made it a verifier.
    EXPECT_EQ(Get(ctx_.paths.accessCode).rfind("$argon2id$", 0), 0u);
    for (const std::string& name : {first_, second_}) {
      ASSERT_EQ(RemoveFromVault(ctx_, FromLatin1(name)), RemoveResult::Removed) << name;
      EXPECT_EQ(Get(FromLatin1(name)), Plain(name));
      EXPECT_EQ(testing::TraitsOf(FromLatin1(name)), testing::Plain());
    }
    EXPECT_EQ(Get(ctx_.paths.vaultIndex), "");
    for (const auto& e : fs::directory_iterator(ctx_.paths.dir)) {
      EXPECT_FALSE(IsWorkFileName(e.path().filename().string())) << e.path();
    }
  }

  std::string old_ = dir_ / "Windows/system";
  std::string first_ = dir_ / "plans.txt";
  std::string second_ = dir_ / "caf\xe9.txt";
};

TEST_F(TakeOverTest, IndexConvertedCodeAndLogKeptFilesComeOutWhole) {
  if (IsSkipped()) return;
  TakeOver(ctx_);
  ExpectTakenOverAndRemovable();
  // The older folder is left as it was.
  EXPECT_EQ(Get(Old("shell.ift")), "40718263\r\n");
  EXPECT_EQ(Get(Old("vault.dat")), first_ + "\r\n" + second_ + "\r\n");
}

TEST_F(TakeOverTest, TheRedirectedCopyWinsWhereItHoldsAFile) {
  if (IsSkipped()) return;
  fs::create_directories(dir_ / "VirtualStore");
  Put(dir_ / "VirtualStore/shell.ift", "11112222\r\n");
  TakeOver(ctx_);
  EXPECT_EQ(CheckEntry(ctx_, Secret("11112222")), EntryResult::Granted);
  EXPECT_EQ(Get(ctx_.paths.illegalLog), "1/2/03  4:05:06 am\r\n");
}

// A kill after any platform call of the takeover leaves a store that the
// next start takes over in full: nothing half-copied, nothing lost.
TEST_F(TakeOverTest, KillAtAnyPointIsFinishedByTheNextStart) {
  if (IsSkipped()) return;
  testing::ForEachKill({.setUp =
                            [&] {
                              fs::remove_all(ctx_.paths.dir);
                              return ctx_;
                            },
                        .run = [this](const StoreContext& ctx) { TakeOver(ctx); },
                        .check =
                            [&](const testing::KillStep&) {
                              // Whatever arrived, arrived whole.
                              if (fs::exists(ctx_.paths.vaultIndex)) {
                                EXPECT_EQ(
                                    Get(ctx_.paths.vaultIndex),
                                    FromLatin1(first_) + "\r\n" + FromLatin1(second_) + "\r\n");
                              }
                              if (fs::exists(ctx_.paths.accessCode)) {
                                EXPECT_EQ(Get(ctx_.paths.accessCode), "40718263\r\n");
                              }
                              TakeOver(ctx_);
                            },
                        .atLeast = 4},
                       300);
  ExpectTakenOverAndRemovable();
}

}  // namespace
}  // namespace tresoria
