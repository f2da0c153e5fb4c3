// The start-up's opening of the store, shared by both programs: one box for
// a refused folder, one wait for the whole start-up, Cancel ending it.
#include "shell/open_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "store/base/io_error.h"
#include "store/base/progress.h"
#include "store/index/vault_index.h"
#include "store/vault/tell_tale.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

namespace tresoria {
namespace {

namespace fs = std::filesystem;

struct RecordedBoxes : Boxes {
  void ShowNotice(const std::string& text, const std::string&) override { notices.push_back(text); }
  void ShowError(const std::string& text) override { errors.push_back(text); }
  std::vector<std::string> notices, errors;
};

class OpenStoreTest : public testing::StoreTest {
 protected:
  bool Open(const std::function<void()>& takeOver = {}) {
    return OpenStore(ctx_, boxes_, takeOver, [this] {
      ++created_;
      // What the screens' creation does with the store: each its own hold.
      RunTellTale(ctx_, report_);
      EnsureIndex(ctx_);
    });
  }

  RecordedBoxes boxes_;
  TellTaleReport report_;
  int created_ = 0;
};

TEST_F(OpenStoreTest, ARefusedFolderIsToldOnceAndNothingElseIsDone) {
  for (const char* kind : {"a link", "a file"}) {
    SCOPED_TRACE(kind);
    fs::remove_all(ctx_.paths.dir);
    if (std::string(kind) == "a link") {
      fs::create_directory(dir_ / "elsewhere");
      fs::create_directory_symlink(dir_ / "elsewhere", ctx_.paths.dir);
    } else {
      testing::WriteAll(ctx_.paths.dir, "not a folder");
    }
    boxes_ = {};
    bool tookOver = false;
    EXPECT_FALSE(Open([&] { tookOver = true; }));
    EXPECT_EQ(boxes_.errors.size(), 1u);
    EXPECT_TRUE(boxes_.notices.empty());
    EXPECT_FALSE(tookOver);
    EXPECT_EQ(created_, 0);
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
}

// Another window holds the store: one wait covers the takeover, the sweep
// and every hold the screens take; afterwards they are filled as after any
// start.
TEST_F(OpenStoreTest, OneWaitCoversTheWholeStartUp) {
  PrepareStoreDir(ctx_);
  std::unique_ptr<StoreLock> other = ctx_.env->LockStore(ctx_.paths.dir, /*wait=*/false);
  ASSERT_NE(other, nullptr);
  int waits = 0;
  ctx_.waitForStore = [&](const std::function<bool()>& tryTake) {
    ++waits;
    EXPECT_FALSE(tryTake());
    other.reset();  // the other window is done
    EXPECT_TRUE(tryTake());
  };
  EXPECT_TRUE(Open([] {}));
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(created_, 1);
  EXPECT_TRUE(boxes_.errors.empty());
  EXPECT_EQ(report_.systemFiles, "Not Verified");
  EXPECT_EQ(report_.phrases.size(), 3u);  // the index was created just now
  EXPECT_TRUE(fs::exists(ctx_.paths.vaultIndex));
}

TEST_F(OpenStoreTest, CancelAtStartEndsWithNothingShownOrChanged) {
  PrepareStoreDir(ctx_);
  std::unique_ptr<StoreLock> other = ctx_.env->LockStore(ctx_.paths.dir, /*wait=*/false);
  ctx_.waitForStore = [](const std::function<bool()>&) { throw Cancelled(); };
  EXPECT_FALSE(Open());
  EXPECT_EQ(created_, 0);
  EXPECT_TRUE(boxes_.errors.empty());
  EXPECT_TRUE(boxes_.notices.empty());
  EXPECT_FALSE(fs::exists(ctx_.paths.illegalLog));
  EXPECT_FALSE(fs::exists(ctx_.paths.vaultIndex));
}

// A store started without the older index would never take it over.
TEST_F(OpenStoreTest, AFailedTakeoverIsToldAndEndsTheStart) {
  EXPECT_FALSE(Open([] { throw IoError(ErrorKind::kAccessDenied, 5, "shell.ift"); }));
  EXPECT_EQ(boxes_.errors, std::vector<std::string>{"File access denied."});
  EXPECT_EQ(created_, 0);
  EXPECT_FALSE(fs::exists(ctx_.paths.vaultIndex));
}

}  // namespace
}  // namespace tresoria
