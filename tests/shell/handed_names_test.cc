// Names from the command line and from other processes, as both programs
// take them: the arguments read, a sender that finds a window (at once or
// while it waits for the store), and a window offering its own names, then
// those handed to it, one offer at a time.
#include "shell/handed_names.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "store/base/paths.h"
#include "support/store_fixture.h"

namespace tresoria {
namespace {

using Names = std::vector<std::string>;

struct LineCase {
  const char* label;
  Names args;
  Names names;  // relative to the working folder
  Names ignored;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.label; }

class CommandLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTest, NamesAreMadeAbsoluteAndUnknownOptionsLeftOut) {
  const std::string here = Env::Default()->AbsoluteName(".");
  const CommandLine line = ReadCommandLine(Env::Default(), GetParam().args);
  Names expected;
  for (const auto& name : GetParam().names) {
    expected.push_back(JoinPath(here, name));
  }
  EXPECT_EQ(line.names, expected);
  EXPECT_EQ(line.ignored, GetParam().ignored);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(LineCase{"Names", {"a", "b c"}, {"a", "b c"}, {}},
                      LineCase{"UnknownOptions", {"-x", "a", "--what"}, {"a"}, {"-x", "--what"}},
                      LineCase{"DoubleDashEndsOptions", {"--", "-x", "--"}, {"-x", "--"}, {}},
                      LineCase{"LoneDashIsAName", {"-"}, {"-"}, {}},
                      LineCase{"EmptyArgumentsLeftOut", {"", "a", ""}, {"a"}, {}},
                      LineCase{"None", {}, {}, {}}),
    [](const auto& info) { return std::string(info.param.label); });

class NameHandOffTest : public testing::StoreTest {
 protected:
  void SetUp() override { PrepareStoreDir(ctx_); }
  const Names names_ = {JoinPath(dir_.path(), "a"), JoinPath(dir_.path(), "b")};
};

TEST_F(NameHandOffTest, NamesGoOnlyToAWindowThatIsOpen) {
  EXPECT_FALSE(HandToOpenWindow(ctx_, names_));
  { OpenWindowMark closedSince(ctx_); }
  EXPECT_FALSE(HandToOpenWindow(ctx_, names_));
  EXPECT_TRUE(TakeHandedNames(ctx_).empty());

  OpenWindowMark window(ctx_);
  EXPECT_FALSE(HandToOpenWindow(ctx_, {}));
  EXPECT_TRUE(HandToOpenWindow(ctx_, names_));
  EXPECT_EQ(TakeHandedNames(ctx_), names_);
}

// Another process holds the store while a window comes up: the names go to
// the window, and the wait ends without the store.
TEST_F(NameHandOffTest, AWaitingSenderHandsToAWindowThatComesUp) {
  std::unique_ptr<OpenWindowMark> window;
  int ticks = 0;
  const auto wait = [&](const std::function<bool()>& tryTake) {
    while (!tryTake()) {
      if (++ticks == 3) window = std::make_unique<OpenWindowMark>(ctx_);
      ASSERT_LT(ticks, 10);
    }
  };
  // The store stays held by the other throughout.
  EXPECT_THROW(HandingWhileWaiting(ctx_, names_, wait)([] { return false; }), HandedOff);
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(TakeHandedNames(ctx_), names_);
}

TEST_F(NameHandOffTest, AWaitingSenderTakesTheStoreWhenNoWindowComes) {
  int ticks = 0;
  const auto wait = [&](const std::function<bool()>& tryTake) {
    while (!tryTake()) ++ticks;
  };
  EXPECT_NO_THROW(HandingWhileWaiting(ctx_, names_, wait)([&] { return ticks == 2; }));
  EXPECT_EQ(ticks, 2);
}

// Names handed while an offer's box is up come in the next offer; a look
// from within the box offers nothing twice.
TEST_F(NameHandOffTest, AWindowOffersItsOwnNamesThenThoseHandedToIt) {
  std::vector<Names> offered;
  std::unique_ptr<NameOffers> offers;
  offers = std::make_unique<NameOffers>(ctx_, names_, [&](const Names& names) {
    offered.push_back(names);
    offers->InsideUp();
    if (offered.size() == 1) HandOffNames(ctx_, {JoinPath(dir_.path(), "c")});
  });
  EXPECT_TRUE(IsWindowOpen(ctx_));
  offers->InsideUp();
  EXPECT_EQ(offered, (std::vector<Names>{names_, {JoinPath(dir_.path(), "c")}}));
  offers->InsideUp();
  EXPECT_EQ(offered.size(), 2u);
  offers.reset();
  EXPECT_FALSE(IsWindowOpen(ctx_));
}

}  // namespace
}  // namespace tresoria
