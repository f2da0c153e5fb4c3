// A kill between the swap and its undoing: what the next start's sweep makes
// of each state the swap can leave. The user's newer version is never the
// one that goes.
#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>

#include "store/files/files.h"
#include "store/hold/in_flight.h"
#include "support/file_state.h"
#include "support/store_fixture.h"

namespace tresoria {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::WorkFilesIn;
using testing::WriteAll;

// What stands under the user's name and under the working name when the
// kill comes ("" for nothing), and what the user's name holds after the sweep.
enum class Stands { kOriginal, kChangedOriginal, kOurs, kEditors, kNothing };

struct KillCase {
  const char* label;
  Stands target;
  Stands work;
  const char* after;  // what the user's name holds after the sweep
  bool workStays;     // the file under the working name is kept
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.label; }

class SwapSweepTest : public testing::StoreTest, public ::testing::WithParamInterface<KillCase> {
 protected:
  SwapSweepTest() {
    PrepareStoreDir(ctx_);
    fs::create_directory(docs_);
  }
  const std::string docs_ = dir_ / "docs";
};

TEST_P(SwapSweepTest, KeepsTheUsersNewerVersion) {
  const KillCase& c = GetParam();
  Env* env = ctx_.env;
  auto folder = env->OpenFolder(docs_);
  const std::string prefix = NewWorkFilePrefix();
  const std::string work = prefix + "AbCdEf" + kWorkFileSuffix;
  const std::string target = docs_ + "/f.txt";
  WriteAll(target, "original");
  WriteAll(docs_ + "/" + work, "ours");
  FileInfo original, ours;
  ASSERT_TRUE(env->StatIn(*folder, "f.txt", &original));
  ASSERT_TRUE(env->StatIn(*folder, work, &ours));
  {
    const StoreGuard held(ctx_);
    const std::string line = RecordInFlight(held, docs_, prefix);
    UpdateInFlight(held, line, {"f.txt", ours.id, original});
  }

  // Set the scene: each file moved to where the kill left it.
  const std::string parked = dir_ / "parked";
  fs::create_directory(parked);
  fs::rename(target, parked + "/original");
  fs::rename(docs_ + "/" + work, parked + "/ours");
  WriteAll(parked + "/editors", "the editor's new version");
  const auto place = [&](Stands what, const std::string& name) {
    switch (what) {
      case Stands::kChangedOriginal: {
        std::FILE* f = std::fopen((parked + "/original").c_str(), "ab");
        std::fputs(" and more", f);
        std::fclose(f);
        [[fallthrough]];
      }
      case Stands::kOriginal:
        fs::rename(parked + "/original", docs_ + "/" + name);
        break;
      case Stands::kOurs:
        fs::rename(parked + "/ours", docs_ + "/" + name);
        break;
      case Stands::kEditors:
        fs::rename(parked + "/editors", docs_ + "/" + name);
        break;
      case Stands::kNothing:
        break;
    }
  };
  place(c.target, "f.txt");
  place(c.work, work);

  {
    const StoreGuard held(ctx_);
    SweepInFlight(held);
  }
  if (*c.after == '\0') {
    EXPECT_FALSE(fs::exists(target));
  } else {
    EXPECT_EQ(ReadAll(target), c.after);
  }
  EXPECT_EQ(WorkFilesIn(docs_).size(), c.workStays ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    States, SwapSweepTest,
    ::testing::Values(
        // Killed before the swap: our copy goes.
        KillCase{"NotYetSwapped", Stands::kOriginal, Stands::kOurs, "original", false},
        // Killed after a swap that was to stand: the original goes.
        KillCase{"SwappedAsRead", Stands::kOurs, Stands::kOriginal, "ours", false},
        // Killed before a changed original, or a new version saved in the
        // moment before the swap, was swapped back: it is put back.
        KillCase{"SwappedAChangedOriginal", Stands::kOurs, Stands::kChangedOriginal,
                 "original and more", false},
        KillCase{"SwappedAnEditorsVersion", Stands::kOurs, Stands::kEditors,
                 "the editor's new version", false},
        // Killed with the original moved aside (no exchange): it comes back.
        KillCase{"OriginalMovedAside", Stands::kNothing, Stands::kOriginal, "original", false},
        // The user's name holds a file that is not ours: which one is newer
        // cannot be told, and nothing goes.
        KillCase{"SavedOverSince", Stands::kEditors, Stands::kChangedOriginal,
                 "the editor's new version", true}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace tresoria
