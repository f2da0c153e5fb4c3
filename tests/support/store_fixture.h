#ifndef TRESORIA_TESTS_SUPPORT_STORE_FIXTURE_H_
#define TRESORIA_TESTS_SUPPORT_STORE_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>

#include "store/hold/context.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace tresoria::testing {

// A temporary folder with a store context on "store" inside it (the cheapest
// key derivation, a fixed clock); the store folder itself is not made.
struct StoreOnTempDir {
  TempDir dir;
  StoreContext ctx = TestContext(testing::TestEnv(), dir.path());
};

// The same as a gtest fixture: dir_ and ctx_.
class StoreTest : public ::testing::Test {
 protected:
  TempDir dir_;
  StoreContext ctx_ = TestContext(testing::TestEnv(), dir_.path());
};

}  // namespace tresoria::testing

#endif  // TRESORIA_TESTS_SUPPORT_STORE_FIXTURE_H_
