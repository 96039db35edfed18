// The log's wire format, checked over a real datagram socket.
#include "platform/Time.h"
#include "platform/WindowInternal.h"
#include "system/Log.h"
#include "support/FakeConsole.h"
#include "support/LogTap.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::FakeConsole;

// A global, because the tick source is a plain function and has no other way to get at the test's
// time.
DWORD gFakeTicks = 0;
DWORD FakeTicks() { return gFakeTicks; }

}  // namespace

TEST(Log, OnePieceIsOneMessageWithTheStyleEnvelope) {
  FakeConsole console;
  // Without a bound console nothing could arrive, and the checks below would fail for the wrong
  // reason.
  ASSERT_TRUE(console.Bound());
  DebugStyle style = 13;
  DebugWriteText(style, "====vor Cleanup\n");
  auto got = console.Drain();
  ASSERT_EQ(got.size(), 1u);
  // The byte count is the text's length, without a terminator.
  EXPECT_EQ(got[0], "--luadh:log_style(13,[[====vor Cleanup\n]])");
}

TEST(Log, ValuesAndChainsKeepTheirOrder) {
  FakeConsole console;
  DebugStyle style = 1;
  // The inner call is an argument of the outer one, so "n=" is sent before -42. Its result stands
  // in for the style, which is what makes chaining work.
  DebugWriteInt(DebugWriteText(style, "n="), -42);
  DebugWriteFloat(style, 1.234f);
  // Small values switch to exponent form, so 1e-7 arrives as 1e-07.
  DebugWriteFloat(style, 1e-7f);
  DebugWriteUShort(style, 65535);
  DebugWriteChar(style, 'x');
  DebugWriteText(style, "a ]] b");  // sent unchanged inside the brackets
  auto got = console.Drain();
  std::vector<std::string> want = {
      "--luadh:log_style(1,[[n=]])",     "--luadh:log_style(1,[[-42]])",   "--luadh:log_style(1,[[1.234]])",
      "--luadh:log_style(1,[[1e-07]])",  "--luadh:log_style(1,[[65535]])", "--luadh:log_style(1,[[x]])",
      "--luadh:log_style(1,[[a ]] b]])",
  };
  EXPECT_EQ(got, want);
}

TEST(Log, NamedStreamsGoToStyleSixteen) {
  FakeConsole console;
  // Text for a named stream still goes to the console, under the fixed style 16, and the message
  // doesn't say which stream it came from.
  LogFileWriteUShort(LogFileWriteText(LogStreamMain, "tokens: "), 7);
  DebugLogInt(LogStreamObjects, 3);
  auto got = console.Drain();
  std::vector<std::string> want = {"--luadh:log_style(16,[[tokens: ]])", "--luadh:log_style(16,[[7]])",
                                   "--luadh:log_style(16,[[3]])"};
  EXPECT_EQ(got, want);
  EXPECT_EQ(LogStreamMain.FileName, ".\\log.txt");
  EXPECT_EQ(LogStreamObjects.FileName, "cq_object_log.txt");
}

TEST(Log, ScopedTimerSendsFivePieces) {
  FakeConsole console;
  gFakeTicks = 1000;
  plat::SetTickSourceForTest(FakeTicks);
  {
    ScopedTimer timer("Parsen");
    // The clock moves from 1000 to 2234 while the timer lives. When the scope ends, the 1234 ms
    // are reported as 1.234 sec.
    gFakeTicks = 2234;
  }
  // Takes the fake clock out again, so it doesn't stay in place after this test.
  plat::SetTickSourceForTest(nullptr);
  auto got = console.Drain();
  std::vector<std::string> want = {"--luadh:log_style(1,[[Zeit f\xfcr ]])", "--luadh:log_style(1,[[Parsen]])",
                                   "--luadh:log_style(1,[[: ]])", "--luadh:log_style(1,[[1.234]])",
                                   "--luadh:log_style(1,[[ sec\n]])"};
  EXPECT_EQ(got, want);
}

TEST(Log, LogTextStampsTheLine) {
  FakeConsole console;
  LogText("%d cars, %s", 8, "ok");
  auto got = console.Drain();
  // One call makes five messages: the tag, the time stamp, the closing bracket, the formatted text
  // and the line ending.
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], "--luadh:log_style(20,[[{LogText}[]])");
  // dd.mm.yyyy hh.mm.ss.mmm
  const std::string stamp = got[1].substr(std::string("--luadh:log_style(20,[[").size(), 23);
  ASSERT_EQ(stamp.size(), 23u);
  EXPECT_EQ(stamp[2], '.');
  EXPECT_EQ(stamp[5], '.');
  EXPECT_EQ(stamp[10], ' ');
  EXPECT_EQ(stamp[19], '.');
  EXPECT_EQ(got[2], "--luadh:log_style(20,[[] ]])");
  EXPECT_EQ(got[3], "--luadh:log_style(20,[[8 cars, ok]])");
  EXPECT_EQ(got[4], "--luadh:log_style(20,[[\r\n]])");
  // Long texts are cut at 1023 characters.
  LogText("%s", std::string(3000, 'a').c_str());
  got = console.Drain();
  ASSERT_EQ(got.size(), 5u);
  // Only the formatted text is cut; the other four pieces arrive as usual.
  EXPECT_EQ(got[3], "--luadh:log_style(20,[[" + std::string(1023, 'a') + "]])");
}

TEST(Log, WithoutAConsoleWritesAreDropped) {
  testsupport::TempDir dir;
  // Nothing listens at this path, so sending has to fail quietly: SendToDebugHost answers false
  // and DebugWrite simply returns.
  plat::remote::SetDebugHostSocketPathForTest(dir.Path() + "/nobody");
  EXPECT_FALSE(SendToDebugHost("lost"));
  DebugWrite(kStyleGeneral, "lost too\n");
  plat::remote::SetDebugHostSocketPathForTest("");
  // The failed sends must not have created a file at the socket's path either.
  EXPECT_TRUE(dir.Read("nobody").empty());
}

// The tests' tap sees numbers too when no console runs.
TEST(Log, TheTapSeesNumbersWithoutAConsole) {
  testsupport::TempDir dir;
  plat::remote::SetDebugHostSocketPathForTest(dir.Path() + "/nobody");
  testsupport::LogTap tap;
  // Text and numbers can be mixed in one call, and the tap must return them joined in argument
  // order, with 42 and 7u written as decimal text.
  DebugWrite(kStyleGeneral, "count ", 42, " of ", 7u, "\n");
  plat::remote::SetDebugHostSocketPathForTest("");
  EXPECT_EQ(tap.Take(), "count 42 of 7\n");
}
