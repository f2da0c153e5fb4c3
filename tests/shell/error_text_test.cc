/*
 * Checks when ErrorBoxText adds a closing full stop: "d" and "5" sort after '.' and gain one,
 * while ")", "!" and '.' itself do not.
 */
#include "shell/error_text.h"

#include <gtest/gtest.h>

namespace tresoria {
namespace {

TEST(ErrorBoxTextTest, AddsFullStopOnlyAfterCharactersSortingAfterDot) {
  EXPECT_EQ(ErrorBoxText("File access denied"), "File access denied.");
  EXPECT_EQ(ErrorBoxText("I/O error 5"), "I/O error 5.");
  // ')' (0x29) and '!' (0x21) sort before '.' (0x2E), so these texts come back as they are.
  EXPECT_EQ(ErrorBoxText("List index out of bounds (-1)"), "List index out of bounds (-1)");
  EXPECT_EQ(ErrorBoxText("File is not in the Vault!"), "File is not in the Vault!");
  EXPECT_EQ(ErrorBoxText("Ends."), "Ends.");
  EXPECT_EQ(ErrorBoxText(""), "");
}

}  // namespace
}  // namespace tresoria
