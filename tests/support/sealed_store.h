#ifndef TRESORIA_TESTS_SUPPORT_SEALED_STORE_H_
#define TRESORIA_TESTS_SUPPORT_SEALED_STORE_H_

#include <gtest/gtest.h>

#include <string>

#include "store/hold/context.h"
#include "store/seal/secret.h"
#include "store/vault/access_code.h"
#include "store/vault/seal_session.h"
#include "store/vault/sealing.h"

namespace tresoria::testing {

// Sets `code` on the prepared store of `ctx`, enters with it into `session`
// as the screens do (a fresh session, the code checked) and turns sealing
// on: `session` holds the vault key after. Returns the recovery key shown,
// or "" where sealing did not come on.
inline std::string EnterAndSeal(StoreContext& ctx, SealSession& session, const char* code) {
  ctx.seal = &session;
  EXPECT_EQ(SetCode(ctx, Secret(code), Secret(code)), SetCodeResult::Updated);
  session.Forget();
  EXPECT_EQ(CheckEntry(ctx, Secret(code)), EntryResult::Granted);
  std::optional<Secret> recovery = TurnSealingOn(ctx, session);
  EXPECT_TRUE(recovery.has_value());
  return recovery ? std::string(recovery->View()) : std::string();
}

}  // namespace tresoria::testing

#endif  // TRESORIA_TESTS_SUPPORT_SEALED_STORE_H_
