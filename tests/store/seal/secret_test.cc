// The one holder of secrets: what it refuses at compile time, and that its
// bytes are wiped wherever they go, seen through its wipe watcher rather
// than through freed memory.
#include "store/seal/secret.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tresoria {
namespace {

static_assert(!std::is_copy_constructible_v<Secret> && !std::is_copy_assignable_v<Secret>);
static_assert(std::is_nothrow_move_constructible_v<Secret> &&
              std::is_nothrow_move_assignable_v<Secret>);
// No way into an ordinary string, and none in from one without saying so.
static_assert(!std::is_convertible_v<Secret, std::string>);
static_assert(!std::is_constructible_v<std::string, const Secret&>);
static_assert(!std::is_convertible_v<Secret, std::string_view>);
static_assert(!std::is_convertible_v<std::string, Secret>);
static_assert(!std::is_convertible_v<const char*, Secret>);

// Each release the watcher saw: where, and whether every byte was zero.
struct Release {
  const unsigned char* at;
  size_t size;
  bool wiped;
  bool operator==(const Release&) const = default;
};

class SecretTest : public testing::Test {
 protected:
  SecretTest() {
    Secret::SetWipeWatcher([this](const unsigned char* bytes, size_t size) {
      bool zero = true;
      for (size_t i = 0; i < size; ++i) zero = zero && bytes[i] == 0;
      released_.push_back({bytes, size, zero});
    });
  }
  ~SecretTest() override { Secret::SetWipeWatcher(nullptr); }

  std::vector<Release> released_;
};

TEST_F(SecretTest, DestructionWipesTheBytesBeforeTheyAreFreed) {
  const unsigned char* at = nullptr;
  {
    const Secret code("24682468");
    at = code.data();
    EXPECT_EQ(code.View(), "24682468");
    EXPECT_TRUE(released_.empty());
  }
  EXPECT_EQ(released_, (std::vector<Release>{{at, 8, true}}));
}

TEST_F(SecretTest, AMoveTakesTheBytesAlongAndLeavesNoneBehind) {
  Secret from("13571357");
  const unsigned char* at = from.data();
  Secret to(std::move(from));
  // The same memory, not a copy: nothing was left to wipe.
  EXPECT_EQ(to.data(), at);
  EXPECT_EQ(to.View(), "13571357");
  EXPECT_TRUE(from.empty());
  EXPECT_EQ(from.data(), nullptr);
  EXPECT_EQ(from.View(), "");
  EXPECT_TRUE(released_.empty());

  // A move over a holder wipes what that holder had.
  Secret over("99990000");
  const unsigned char* overAt = over.data();
  over = std::move(to);
  EXPECT_EQ(released_, (std::vector<Release>{{overAt, 8, true}}));
  EXPECT_EQ(over.View(), "13571357");
  EXPECT_EQ(to.data(), nullptr);
}

TEST_F(SecretTest, MovedFromHoldersFreeNothingAtTheirEnd) {
  {
    Secret a("1234");
    Secret b(std::move(a));
    Secret c(std::move(b));
  }
  EXPECT_EQ(released_.size(), 1u);
  EXPECT_TRUE(released_[0].wiped);
}

TEST_F(SecretTest, TakeWipesWhatItWasHandedWhereItStands) {
  std::string line = "24682468";
  // A shorter value after a longer one leaves the longer one's tail behind
  // the end; the whole room is wiped.
  line.reserve(40);
  line.assign("12345678901234567890123456789");
  line.resize(8);
  const size_t room = line.capacity();
  const char* buffer = line.data();
  const Secret held = Secret::Take(line);
  EXPECT_EQ(held.View(), "12345678");
  EXPECT_TRUE(line.empty());
  ASSERT_EQ(line.data(), buffer);
  for (size_t i = 0; i < room; ++i) ASSERT_EQ(buffer[i], '\0') << i;

  char box[] = {'A', 'B', 'C', 'D'};
  const Secret fromBox = Secret::Take(std::span<char>(box, sizeof box));
  EXPECT_EQ(fromBox.View(), "ABCD");
  EXPECT_EQ(std::string(box, sizeof box), std::string(4, '\0'));
}

// The entry as the keypad builds it: never past its room, each byte taken
// back wiped.
TEST_F(SecretTest, RoomIsNeverOutgrownAndBytesTakenBackAreWiped) {
  Secret entry = Secret::WithRoom(3);
  EXPECT_TRUE(entry.empty());
  EXPECT_TRUE(entry.Append('1') && entry.Append('2') && entry.Append('3'));
  const unsigned char* at = entry.data();
  EXPECT_FALSE(entry.Append('4'));
  EXPECT_EQ(entry.View(), "123");
  EXPECT_EQ(entry.data(), at);
  entry.PopBack();
  EXPECT_EQ(entry.View(), "12");
  EXPECT_EQ(entry.data()[2], 0);
  entry.Clear();
  EXPECT_TRUE(entry.empty());
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(entry.data()), entry.capacity()),
            std::string_view("\0\0\0", 3));
  entry.PopBack();
  EXPECT_TRUE(entry.empty());
}

// Edits in the middle move the bytes within the room, never to a new
// buffer, and what an erase frees is wiped.
TEST_F(SecretTest, InsertAndEraseStayInTheRoom) {
  Secret text = Secret::WithRoom(6);
  const unsigned char* at = text.data();
  EXPECT_TRUE(text.Insert(0, "14"));
  EXPECT_TRUE(text.Insert(1, "23"));
  EXPECT_TRUE(text.Insert(4, "56"));
  EXPECT_EQ(text.View(), "123456");
  EXPECT_FALSE(text.Insert(2, "x"));  // full
  EXPECT_FALSE(text.Insert(7, ""));   // past the end
  text.Erase(1, 2);
  EXPECT_EQ(text.View(), "1456");
  text.Erase(3, 10);
  EXPECT_EQ(text.View(), "145");
  text.Erase(3, 1);  // at the end: nothing
  EXPECT_EQ(text.View(), "145");
  EXPECT_EQ(text.data(), at);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(text.data()), text.capacity()),
            std::string_view("145\0\0\0", 6));
}

// Every live holder's room is listed, so that a scan of the process's
// memory can leave the guarded memory out; a freed one is not.
TEST_F(SecretTest, EveryLiveHolderIsListed) {
  auto listed = [](const Secret& s) {
    bool found = false;
    Secret::ForEachHeld([&](const unsigned char* at, size_t size) {
      found = found || (at == s.data() && size >= s.capacity());
    });
    return found;
  };
  Secret a("12345678");
  const unsigned char* where = a.data();
  EXPECT_TRUE(listed(a));
  Secret b = std::move(a);
  EXPECT_TRUE(listed(b));
  b = Secret(1);
  bool stale = false;
  Secret::ForEachHeld([&](const unsigned char* at, size_t) { stale = stale || at == where; });
  EXPECT_FALSE(stale);
}

struct MatchCase {
  const char* label;
  std::string a;
  std::string b;
  bool matches;
};

class SecretMatchTest : public testing::TestWithParam<MatchCase> {};

TEST_P(SecretMatchTest, SameSizeAndBytes) {
  EXPECT_EQ(Secret(GetParam().a).Matches(Secret(GetParam().b)), GetParam().matches);
  EXPECT_EQ(Secret(GetParam().b).Matches(Secret(GetParam().a)), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, SecretMatchTest,
    testing::Values(MatchCase{"Same", "12345678", "12345678", true},
                    MatchCase{"LastByte", "12345678", "12345679", false},
                    MatchCase{"Prefix", "1234567", "12345678", false},
                    MatchCase{"BothEmpty", "", "", true}, MatchCase{"OneEmpty", "", "1", false},
                    MatchCase{"AfterANul", std::string("1\0a", 3), std::string("1\0b", 3), false}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace tresoria
