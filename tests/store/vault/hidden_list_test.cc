/*
 * Checks how names are added to and dropped from a folder's hidden list. Each parameterised case
 * writes the list first (or leaves it absent), adds or drops one name while a StoreGuard is held,
 * then compares the whole file, or checks that it is gone. Every case also checks that no working
 * file is left in the folder. Two further tests check where the list's path is formed and that a
 * list which is a symbolic link is neither replaced nor written through.
 */
#include "store/vault/hidden_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "support/file_state.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

namespace tresoria {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

struct ListCase {
  const char* label;
  std::optional<std::string> before;  // nullopt: no ".hidden" yet
  bool add;                           // else drop
  std::string name;
  std::optional<std::string> after;  // nullopt: no ".hidden" left
};

class HiddenListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(HiddenListTest, TouchesOnlyItsOwnLine) {
  const auto& c = GetParam();
  testing::StoreOnTempDir store;
  const TempDir& dir = store.dir;
  StoreContext& ctx = store.ctx;
  const std::string list = dir / ".hidden";
  if (c.before) WriteAll(list, *c.before);
  {
    // Scoped, so the guard ends before the list is read back.
    StoreGuard held(ctx);
    if (c.add) {
      AddHiddenLine(held, dir / c.name);
    } else {
      DropHiddenLine(held, dir / c.name);
    }
  }
  if (c.after) {
    EXPECT_EQ(ReadAll(list), *c.after);
  } else {
    EXPECT_FALSE(fs::exists(list));
  }
  // Whether the list was rewritten or left alone, no working file may remain beside it.
  EXPECT_TRUE(testing::WorkFilesIn(dir.path()).empty());
}

// A name holding LF is never listed, so no list is made. A drop matches whole lines exactly and
// removes every copy. An unended last line that is kept stays unended. The list is deleted once it
// is empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, HiddenListTest,
    ::testing::Values(ListCase{"AddCreates", std::nullopt, true, "a", "a\n"},
                      ListCase{"AddAppends", "x\ny\n", true, "a", "x\ny\na\n"},
                      ListCase{"AddEndsUnendedLine", "x", true, "a", "x\na\n"},
                      ListCase{"AddListedAlready", "a\nx", true, "a", "a\nx"},
                      ListCase{"AddSkipsLfName", std::nullopt, true, "a\nb", std::nullopt},
                      ListCase{"DropKeepsOthers", "x\na\ny\n", false, "a", "x\ny\n"},
                      ListCase{"DropEveryCopy", "a\nx\na\n", false, "a", "x\n"},
                      ListCase{"DropUnendedLast", "x\na", false, "a", "x\n"},
                      ListCase{"DropKeepsUnendedLast", "a\nx", false, "a", "x"},
                      ListCase{"DropLastDeletes", "a\n", false, "a", std::nullopt},
                      ListCase{"DropIsExact", "A\na \n", false, "a", "A\na \n"},
                      ListCase{"DropWithoutList", std::nullopt, false, "a", std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(HiddenListPathTest, SitsInTheFilesOwnFolder) {
  // The list's name replaces the file's last component, so a bare file name gives the bare list
  // name.
  EXPECT_EQ(HiddenListPath("a.txt", ".hidden"), ".hidden");
  EXPECT_EQ(HiddenListPath("/a.txt", ".hidden"), "/.hidden");
  EXPECT_EQ(HiddenListPath("d/e/a.txt", ".hidden"), "d/e/.hidden");
}

TEST(HiddenListLinkTest, LinkedListIsLeftAlone) {
  testing::StoreOnTempDir store;
  const TempDir& dir = store.dir;
  StoreContext& ctx = store.ctx;
  WriteAll(dir / "elsewhere", "x\n");
  fs::create_symlink(dir / "elsewhere", dir / ".hidden");
  // The guard here is a temporary, held for this one call.
  AddHiddenLine(StoreGuard(ctx), dir / "a");
  EXPECT_TRUE(fs::is_symlink(dir / ".hidden"));
  EXPECT_EQ(ReadAll(dir / "elsewhere"), "x\n");
}

}  // namespace
}  // namespace tresoria
