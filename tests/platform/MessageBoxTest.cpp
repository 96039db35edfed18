/*
 * With no display, a message box becomes a single caption-and-text line on standard error, and the
 * call still answers IDOK.
 */
#include "platform/MessageBox.h"
#include "platform/Window.h"

#include <gtest/gtest.h>

TEST(MessageBox, WritesOneLineToStandardErrorAndReturnsOk) {
  if (plat::HasDisplay()) GTEST_SKIP() << "would open a box on the display";
  struct Case {
    const char* text;
    const char* caption;
    // A null caption becomes "Error" and null text prints as nothing, which leaves "Error: " and
    // the newline.
    const char* line;
  } cases[] = {
      {"Could not find configuration utility!", "Error", "Error: Could not find configuration utility!\n"},
      {"Zeit f\xfcr", "Info", "Info: Zeit f\xfcr\n"},  // the bytes as they are
      {nullptr, nullptr, "Error: \n"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, c.text, c.caption, MB_OK | MB_ICONWARNING), IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
  }
}
