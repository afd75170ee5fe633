// The overlay's pieces on their own: the frame counter on a manual clock, the
// build date's form, and the fonts' lifetimes (a font holds its device, so it
// may outlive Destroy; one that could not be made is never used).
//
// Each case begins with the counter's state and the overlay's fonts not yet
// made, as a process begins (support/fresh_process_state.cpp).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

#include "draw.h"
#include "standin/device_testing.h"
#include "standin/testing.h"
#include "standin/window_testing.h"
#include "tool_run.h"

namespace {

using standin::Kind;

// ---------------------------------------------------------------------------
// Frame counter

TEST(FrameRate, PublishesOnlyOnceMoreThanASecondHasPassedCountingItself) {
  standin::SetManualTickCount(5000);
  EXPECT_EQ(GetFrameRate(), 0);  // the first call starts the interval
  EXPECT_EQ(GetFrameRate(), 0);
  standin::AdvanceManualTickCount(1000);
  EXPECT_EQ(GetFrameRate(), 0);  // exactly a second: the comparison is strict
  standin::AdvanceManualTickCount(1);
  EXPECT_EQ(GetFrameRate(), 4);  // every call from the first, this one included

  // the next second counts the calls after the publishing one
  EXPECT_EQ(GetFrameRate(), 4);
  standin::AdvanceManualTickCount(1000);
  EXPECT_EQ(GetFrameRate(), 4);
  standin::AdvanceManualTickCount(1);
  EXPECT_EQ(GetFrameRate(), 3);
}

TEST(FrameRate, SlowFramesAreCountedNotScaledByTheTime) {
  standin::SetManualTickCount(0);
  const int expected[] = {0, 2, 1, 1, 1};  // frames of three seconds each
  for (int frame = 0; frame < 5; ++frame) {
    EXPECT_EQ(GetFrameRate(), expected[frame]) << "frame " << frame;
    standin::AdvanceManualTickCount(3000);
  }
}

TEST(FrameRate, KeepsThePublicationTimeInSinglePrecision) {
  // 2^31 + 100 ms rounds to 2^31 as a float: the interval is measured from
  // there, so 901 ms later is already more than a second on
  standin::SetManualTickCount(0x80000000u + 100u);
  EXPECT_EQ(GetFrameRate(), 0);
  standin::AdvanceManualTickCount(900);
  EXPECT_EQ(GetFrameRate(), 0);  // 2^31 + 1000: not more than a second
  standin::AdvanceManualTickCount(1);
  EXPECT_EQ(GetFrameRate(), 3);
}

TEST(FrameRate, StartsTheIntervalAgainWhenTheTickCountWraps) {
  standin::SetManualTickCount(0xFFFFF000u);  // 4096 ms before the wrap
  EXPECT_EQ(GetFrameRate(), 0);
  standin::AdvanceManualTickCount(1500);
  EXPECT_EQ(GetFrameRate(), 2);
  standin::AdvanceManualTickCount(3000);  // wraps to 404
  EXPECT_EQ(GetFrameRate(), 2);           // the old rate stays for now
  standin::AdvanceManualTickCount(1000);
  EXPECT_EQ(GetFrameRate(), 2);  // a second after the wrap: not yet
  standin::AdvanceManualTickCount(1);
  EXPECT_EQ(GetFrameRate(), 3);  // publishing again, not frozen for the run
}

// ---------------------------------------------------------------------------
// Build date

TEST(BuildDate, DropsTheDayPaddingAndKeepsSingleBlanks) {
  struct Case {
    const char* compiler;
    int size;
    const char* shown;
  };
  const Case cases[] = {
      {"Jan  5 2024", 16, "Jan 5 2024"},
      {"Dec 25 2023", 16, "Dec 25 2023"},
      {"Sep  1 2031", 16, "Sep 1 2031"},
      {"Jan  5 2024", 6, "Jan 5"},  // cut to the buffer, terminated
      {"Jan  5 2024", 4, "Jan"},    // never a trailing blank
      {"Jan  5 2024", 1, ""},
  };
  for (const Case& c : cases) {
    char out[16];
    std::memset(out, '#', sizeof out);
    FormatBuildDate(c.compiler, out, c.size);
    EXPECT_STREQ(out, c.shown) << c.compiler << " in " << c.size;
  }
  // this build's own date has the same form
  EXPECT_TRUE(std::regex_match(BuildDate(), std::regex("[A-Z][a-z]{2} [1-9][0-9]? [0-9]{4}")))
      << BuildDate();
}

// ---------------------------------------------------------------------------
// Fonts

class Fonts : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::CaptureMessageBoxes(true);
    window = standin::CreateMemoryWindow(200, 100);
    ASSERT_TRUE(Create(window));
  }
  // Whether anything but the clear colour is in the back buffer.
  bool AnythingDrawn() {
    const standin::Frame frame = standin::ReadBackBuffer(ViewerState.device);
    for (uint32_t pixel : frame.pixels) {
      if ((pixel & 0xFFFFFF) != 0x000000) return true;
    }
    return false;
  }
  void Clear() { ViewerState.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0); }

  HWND window = nullptr;
};

TEST_F(Fonts, AFontOutlivingDestroyReleasesItsDeviceLast) {
  const standin::ObjectCounts fontsBefore = standin::Objects(Kind::Font);
  {
    TextFont font(ViewerState.device);
    EXPECT_EQ(standin::Objects(Kind::Font).live(), fontsBefore.live() + 1);
    Clear();
    font.DrawString("Tangents", 10, 10, 0xFFFFFFFF);
    EXPECT_TRUE(AnythingDrawn());

    Destroy();
    // the font's own reference keeps the device until the font goes
    EXPECT_EQ(standin::Objects(Kind::Device).live(), 1u);
  }
  EXPECT_EQ(standin::Objects(Kind::Font).live(), fontsBefore.live());
  EXPECT_EQ(standin::Objects(Kind::Device).live(), 0u);
  EXPECT_EQ(standin::Objects(Kind::Direct3D).live(), 0u);
}

TEST_F(Fonts, AHolderWithoutAFontDrawsAndReleasesNothing) {
  standin::FailCalls(standin::Op::CreateFont, 0, 1);
  const standin::ObjectCounts fontsBefore = standin::Objects(Kind::Font);
  {
    TextFont font(ViewerState.device);
    Clear();
    font.DrawString("Tangents", 10, 10, 0xFFFFFFFF);
    EXPECT_FALSE(AnythingDrawn());
  }
  EXPECT_EQ(standin::Objects(Kind::Font).created, fontsBefore.created);
  EXPECT_EQ(standin::Objects(Kind::Font).destroyed, fontsBefore.destroyed);
  Destroy();
  EXPECT_TRUE(standin::TakeMessageBoxes().empty());  // a missing font is not reported
}

// The first row with ink in the back buffer, or -1.
int FirstInkedRow(const standin::Frame& frame) {
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      if ((frame.At(x, y) & 0xFFFFFF) != 0) return y;
    }
  }
  return -1;
}

// The shared buffer holds 899 characters and the terminating zero. The text
// is laid out so that the cut shows: eleven lines of blanks, then on the
// twelfth seven blanks and a run of W that starts at the 899th character and
// goes on far past the buffer; the text is drawn shifted up to bring that line
// on screen. Cut where it should be, the line shows one W.
TEST_F(Fonts, ATextLongerThanTheSharedBufferIsCut) {
  TextFont font(ViewerState.device);
  auto draw = [&](const std::string& text, int y) {
    Clear();
    font.DrawString(text.c_str(), 0, y, 0xFFFFFFFF);  // the sanitizer build sees any overrun
    return standin::ReadBackBuffer(ViewerState.device);
  };
  const int lineHeight = FirstInkedRow(draw("\nW", 0)) - FirstInkedRow(draw("W", 0));
  ASSERT_GT(lineHeight, 0);

  std::string text;
  for (int line = 0; line < 11; ++line) text += std::string(80, ' ') + "\n";
  text += std::string(7, ' ');
  ASSERT_EQ(text.size(), 898u);
  text += std::string(5000, 'W');
  const int y = 20 - 11 * lineHeight;

  const standin::Frame cut = draw(text, y);
  EXPECT_EQ(cut.pixels, draw(text.substr(0, 899), y).pixels) << "nothing past the 899th character";
  EXPECT_NE(cut.pixels, draw(text.substr(0, 898), y).pixels) << "the 899th character is drawn";
  Destroy();
}

// The overlay's own fonts are statics: made in the first frame, released at
// exit after Destroy. A child runs a frame and exits; a handler registered
// before the fonts were made runs after they are gone and checks the counts.
unsigned gFontsBefore = 0;  // made before the child's frame (by tests before it, when forked)

void CheckEverythingReleasedAtExit() {
  const bool released =
      standin::Objects(Kind::Font).live() == 0 && standin::Objects(Kind::Font).created == gFontsBefore + 3 &&
      standin::Objects(Kind::Device).live() == 0 && standin::Objects(Kind::Direct3D).live() == 0;
  _exit(released ? 0 : 3);
}

TEST(OverlayFonts, TheThreeFontsAreMadeOnceAndReleasedAtExit) {
  // The child starts afresh from the executable, so no font is made yet;
  // under an emulator (a cross build) it can only be forked, and starts
  // with the fonts the tests before it made already released.
  GTEST_FLAG_SET(death_test_style, tool_run::UnderEmulator() ? "fast" : "threadsafe");
  EXPECT_EXIT(
      {
        standin::CaptureMessageBoxes(true);
        gFontsBefore = standin::Objects(Kind::Font).created;  // the accounting outlives the handler
        std::atexit(CheckEverythingReleasedAtExit);
        HWND window = standin::CreateMemoryWindow(200, 100);
        if (!Create(window)) _exit(4);
        Render();
        Render();
        if (standin::Objects(Kind::Font).live() != 3) _exit(5);
        Destroy();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
