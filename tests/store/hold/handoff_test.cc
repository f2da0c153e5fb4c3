// Names handed from a second process to the window open on the store: the
// channel keeps each sender's names whole and in order, and a window taking
// them refuses what was planted or spoilt there without reading past its
// bounds.
#include "store/hold/handoff.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "store/base/io_error.h"
#include "store/hold/sweep.h"
#include "support/store_fixture.h"

namespace tresoria {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::WriteAll;

#ifdef _WIN32
const std::string kRoot = "C:\\";
#else
const std::string kRoot = "/";
#endif

class HandOffTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    PrepareStoreDir(ctx_);
    window_ = std::make_unique<OpenWindowMark>(ctx_);
  }
  std::string Channel() const { return HandOffDir(ctx_.paths); }
  // A file planted in the channel under a name a sender would give it.
  std::string Planted(const std::string& tag) const {
    return Channel() + "/names-" + tag + "-planted.txt";
  }
  // The channel's entries beside the window's mark.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Channel())) {
      if (e.path().filename() != "window") names.push_back(e.path().filename().string());
    }
    return names;
  }

  std::unique_ptr<OpenWindowMark> window_;
};

TEST_F(HandOffTest, TakesEachSendersNamesOldestFirstAndLeavesNothing) {
  HandOffNames(ctx_, {kRoot + "a", kRoot + "b"});
  HandOffNames(ctx_, {kRoot + "c"});
  HandOffNames(ctx_, {kRoot + "d", kRoot + "e", kRoot + "f"});
  EXPECT_EQ(Entries().size(), 3u);

  EXPECT_EQ(TakeHandedNames(ctx_),
            (std::vector<std::string>{kRoot + "a", kRoot + "b", kRoot + "c", kRoot + "d",
                                      kRoot + "e", kRoot + "f"}));
  EXPECT_TRUE(Entries().empty());
  EXPECT_TRUE(TakeHandedNames(ctx_).empty());
}

TEST_F(HandOffTest, NamesKeepEveryByteButNul) {
  std::string every;
  for (int c = 1; c < 256; ++c) every += static_cast<char>(c);
  const std::vector<std::string> names = {kRoot + "line\nfeed",
                                          kRoot + "carriage\rreturn",
                                          kRoot + "ctrl\x1az",
                                          kRoot +
                                              "gr\xc3\xbc\xc3\x9f"
                                              "e",
                                          kRoot + "not utf-8 \xff\xfe",
                                          kRoot + every,
                                          kRoot + "tresoria names 1\n3\n"};
  HandOffNames(ctx_, names);
  EXPECT_EQ(TakeHandedNames(ctx_), names);
}

TEST_F(HandOffTest, DropsNamesThatAreEmptyOrNotAbsolute) {
  HandOffNames(ctx_, {"", "relative", kRoot + "kept", "..", kRoot + "a/../b"});
  EXPECT_EQ(TakeHandedNames(ctx_), (std::vector<std::string>{kRoot + "kept"}));
}

struct SpoiltCase {
  const char* label;
  std::string bytes;
};

class SpoiltFileTest : public HandOffTest, public ::testing::WithParamInterface<SpoiltCase> {};

// Each is removed and gives nothing; the good file beside it still comes.
TEST_P(SpoiltFileTest, GivesNothingAndIsRemoved) {
  WriteAll(Planted("0000000000000000"), GetParam().bytes);
  HandOffNames(ctx_, {kRoot + "good"});
  EXPECT_EQ(TakeHandedNames(ctx_), (std::vector<std::string>{kRoot + "good"}));
  EXPECT_TRUE(Entries().empty());
}

const std::string kA = "/a";
INSTANTIATE_TEST_SUITE_P(
    Bytes, SpoiltFileTest,
    ::testing::Values(SpoiltCase{"Empty", ""},
                      SpoiltCase{"NoHeader", "2\n" + kA + '\0' + kA + '\0'},
                      SpoiltCase{"OtherVersion", "tresoria names 2\n1\n" + kA + '\0'},
                      SpoiltCase{"NoCount", "tresoria names 1\n\n"},
                      SpoiltCase{"CountNotDigits", "tresoria names 1\n1x\n" + kA + '\0'},
                      SpoiltCase{"CountTooLarge", "tresoria names 1\n999999999\n" + kA + '\0'},
                      SpoiltCase{"FewerNamesThanCounted", "tresoria names 1\n2\n" + kA + '\0'},
                      SpoiltCase{"MoreNamesThanCounted",
                                 "tresoria names 1\n1\n" + kA + '\0' + kA + '\0'},
                      SpoiltCase{"LastNameCutShort", "tresoria names 1\n1\n" + kA},
                      SpoiltCase{"HeaderCutShort", "tresoria nam"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(HandOffTest, AnOversizeFileIsRemovedUnread) {
  std::string huge = FormatHandedNames({kRoot + std::string(kMostHandedBytes, 'x')});
  WriteAll(Planted("0000000000000000"), huge);
  EXPECT_TRUE(TakeHandedNames(ctx_).empty());
  EXPECT_TRUE(Entries().empty());
}

// A channel stuffed with files gives a bounded share at each look, oldest
// first, and the rest at the next.
TEST_F(HandOffTest, AFloodIsTakenInBoundedShares) {
  const size_t files = kMostHandedFiles + 10;
  for (size_t i = 0; i < files; ++i) HandOffNames(ctx_, {kRoot + std::to_string(1000 + i)});
  const auto first = TakeHandedNames(ctx_);
  ASSERT_EQ(first.size(), kMostHandedFiles);
  EXPECT_EQ(first.front(), kRoot + "1000");
  EXPECT_TRUE(std::is_sorted(first.begin(), first.end()));
  const auto rest = TakeHandedNames(ctx_);
  ASSERT_EQ(rest.size(), 10u);
  EXPECT_EQ(rest.front(), kRoot + std::to_string(1000 + kMostHandedFiles));
}

TEST_F(HandOffTest, AFolderInTheChannelIsLeftAlone) {
  fs::create_directory(Planted("0000000000000000"));
  HandOffNames(ctx_, {kRoot + "good"});
  EXPECT_EQ(TakeHandedNames(ctx_), (std::vector<std::string>{kRoot + "good"}));
  EXPECT_TRUE(fs::is_directory(Planted("0000000000000000")));
}

// The start-up sweep clears working files in the store folder; a handed file
// waiting in the channel is no working file of a killed run.
TEST_F(HandOffTest, TheStartUpSweepLeavesWaitingNamesAlone) {
  HandOffNames(ctx_, {kRoot + "waits"});
  SweepStoreDir(ctx_);
  EXPECT_EQ(TakeHandedNames(ctx_), (std::vector<std::string>{kRoot + "waits"}));
}

TEST_F(HandOffTest, AWindowIsSeenWhileItsMarkStands) {
  EXPECT_TRUE(IsWindowOpen(ctx_));
  auto second = std::make_unique<OpenWindowMark>(ctx_);
  window_.reset();
  EXPECT_TRUE(IsWindowOpen(ctx_));
  second.reset();
  EXPECT_FALSE(IsWindowOpen(ctx_));
}

TEST(HandOffNoWindowTest, NoChannelMeansNoWindowAndNoNames) {
  testing::StoreOnTempDir store;
  EXPECT_FALSE(IsWindowOpen(store.ctx));
  EXPECT_TRUE(TakeHandedNames(store.ctx).empty());
  PrepareStoreDir(store.ctx);
  EXPECT_FALSE(IsWindowOpen(store.ctx));
  EXPECT_TRUE(TakeHandedNames(store.ctx).empty());
}

#ifndef _WIN32
TEST_F(HandOffTest, TheChannelIsTheOwnersAlone) {
  struct stat st;
  ASSERT_EQ(::stat(Channel().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  HandOffNames(ctx_, {"/a"});
  const std::string handed = Channel() + "/" + Entries().at(0);
  ASSERT_EQ(::stat(handed.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A link planted under a handed file's name is not followed: the link goes,
// its target stays unread and whole.
TEST_F(HandOffTest, ALinkPlantedInTheChannelIsNotFollowed) {
  const std::string target = dir_ / "elsewhere.txt";
  const std::string names = FormatHandedNames({"/from/the/link"});
  WriteAll(target, names);
  fs::create_symlink(target, Planted("0000000000000000"));
  EXPECT_TRUE(TakeHandedNames(ctx_).empty());
  EXPECT_TRUE(Entries().empty());
  EXPECT_EQ(ReadAll(target), names);
}

// A file with a second name elsewhere is someone's file: its name in the
// channel goes, the file itself stays.
TEST_F(HandOffTest, AHardLinkedFileIsRefused) {
  const std::string other = dir_ / "other.txt";
  const std::string names = FormatHandedNames({"/from/the/hard/link"});
  WriteAll(other, names);
  fs::create_hard_link(other, Planted("0000000000000000"));
  EXPECT_TRUE(TakeHandedNames(ctx_).empty());
  EXPECT_TRUE(Entries().empty());
  EXPECT_EQ(ReadAll(other), names);
}

TEST_F(HandOffTest, AnotherAccountsFileIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another account needs root";
  const std::string planted = Planted("0000000000000000");
  WriteAll(planted, FormatHandedNames({"/from/another/account"}));
  ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
  HandOffNames(ctx_, {"/good"});
  EXPECT_EQ(TakeHandedNames(ctx_), (std::vector<std::string>{"/good"}));
  EXPECT_TRUE(Entries().empty());
}

TEST(HandOffChannelTest, AChannelFolderThatIsALinkIsRefused) {
  testing::StoreOnTempDir store;
  PrepareStoreDir(store.ctx);
  const std::string shared = store.dir / "shared";
  fs::create_directory(shared);
  fs::create_directory_symlink(shared, HandOffDir(store.ctx.paths));
  EXPECT_THROW(OpenWindowMark mark(store.ctx), Refusal);
  EXPECT_THROW(TakeHandedNames(store.ctx), Refusal);
  EXPECT_FALSE(IsWindowOpen(store.ctx));
  EXPECT_TRUE(fs::is_empty(shared));
}
#endif

}  // namespace
}  // namespace tresoria
