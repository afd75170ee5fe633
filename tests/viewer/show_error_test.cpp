// The report box: its exact text and caption, a text cut at 300 characters,
// and missing strings.
#include <gtest/gtest.h>

#include <string>

#include <standin/testing.h>

#include "draw.h"

namespace {

standin::MessageBoxRecord ShowOne(const char* message, const char* file, const char* function, int line) {
  standin::CaptureMessageBoxes(true);
  ShowError(message, file, function, line);
  std::vector<standin::MessageBoxRecord> boxes = standin::TakeMessageBoxes();
  EXPECT_EQ(boxes.size(), 1u);
  return boxes.empty() ? standin::MessageBoxRecord{} : boxes[0];
}

TEST(ShowError, ShowsWhereTheReportWasMade) {
  const standin::MessageBoxRecord box = ShowOne("Error Creating Mesh", ".\\xsphere", "BuildSphereMesh", 42);
  EXPECT_EQ(box.text, "ERROR: Error Creating Mesh\n\nFile: .\\xsphere\nFunction: BuildSphereMesh\nLine: 42\n");
  EXPECT_EQ(box.caption, "Error Creating Mesh");
  EXPECT_EQ(box.owner, nullptr);
  EXPECT_EQ(box.type, static_cast<UINT>(MB_OK));
}

TEST(ShowError, LongTextIsCutToTheBox) {
  // 299 characters and the terminating zero: the cut falls in the function's
  // name, and the rest of the text is gone
  const std::string message(265, 'm');
  const std::string text = "ERROR: " + message + "\n\nFile: .\\draw\nFunction: Lo";
  ASSERT_EQ(text.size(), 299u);
  const standin::MessageBoxRecord box = ShowOne(message.c_str(), ".\\draw", "LoadMesh", -7);
  EXPECT_EQ(box.text, text);
}

TEST(ShowError, CaptionIsTheWholeMessageHoweverLong) {
  const std::string message(400, 'm');
  const standin::MessageBoxRecord box = ShowOne(message.c_str(), ".\\draw", "LoadMesh", -7);
  EXPECT_EQ(box.caption, message);
  EXPECT_EQ(box.text, ("ERROR: " + message).substr(0, 299));
}

TEST(ShowError, TextOfTheBoxSizeFitsWhole) {
  // a text of exactly 299 characters, the most the box holds
  const std::string tail = "\n\nFile: f\nFunction: g\nLine: 1\n";
  const std::string fits(299 - 7 - tail.size(), 'x');
  EXPECT_EQ(ShowOne(fits.c_str(), "f", "g", 1).text, "ERROR: " + fits + tail);
}

TEST(ShowError, MissingStringsShowAsEmpty) {
  const standin::MessageBoxRecord box = ShowOne(nullptr, nullptr, nullptr, 3);
  EXPECT_EQ(box.text, "ERROR: \n\nFile: \nFunction: \nLine: 3\n");
  EXPECT_EQ(box.caption, "");
}

}  // namespace
