// Whole frames drawn by the software device into a memory window, checked by
// their pixels: the background, the lit and culled sphere, the three colours
// of lines, wireframe, the fixed aspect ratio, the frame-rate bar and the
// overlay texts, and the report when the lines cannot reach the vertices.
//
// Sizes in pixels come from the camera: the sphere (radius 5) seen from 20
// units under a 45-degree field of view spans about 0.62 of the half height,
// and its lines reach out one unit further.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "draw.h"
#include "reports.h"
#include "standin/device_testing.h"
#include "standin/testing.h"
#include "standin/window_testing.h"

namespace {

constexpr uint32_t kBackground = 0x888800;
constexpr uint32_t kGreen = 0x00FF00, kRed = 0xFF0000, kBlue = 0x0000FF;

uint32_t Rgb(uint32_t pixel) { return pixel & 0xFFFFFF; }
// The lit sphere is white light on a white material: red, green and blue equal.
bool IsGrey(uint32_t pixel) {
  const uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
  return r == g && g == b;
}
int Grey(uint32_t pixel) { return pixel & 0xFF; }

class RenderedFrame : public ::testing::Test {
 protected:
  void Open(int width, int height) {
    standin::CaptureMessageBoxes(true);
    standin::SetManualTickCount(0);
    window = standin::CreateMemoryWindow(width, height);
    ASSERT_TRUE(Create(window));
  }
  standin::Frame Draw() {
    Render();
    return standin::LastPresentedFrame(window);
  }
  void TearDown() override {
    Destroy();
    // the device stays while the overlay's fonts hold it, until exit
    EXPECT_EQ(standin::Objects(standin::Kind::Mesh).live(), 0u);
  }

  // Pixels within `radius` of the frame's centre (and above `maxY`) that pass.
  static int CountNearCentre(const standin::Frame& frame, double radius,
                             const std::function<bool(uint32_t)>& test, int maxY = 1 << 30) {
    int count = 0;
    for (int y = 0; y < frame.height && y < maxY; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        if (std::hypot(x - frame.width / 2.0, y - frame.height / 2.0) < radius &&
            test(frame.At(x, y))) {
          ++count;
        }
      }
    }
    return count;
  }
  // Mean grey level of the grey pixels between two distances from the centre.
  static double MeanGrey(const standin::Frame& frame, double from, double to) {
    double sum = 0;
    int count = 0;
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        const double d = std::hypot(x - frame.width / 2.0, y - frame.height / 2.0);
        if (d >= from && d < to && IsGrey(frame.At(x, y))) {
          sum += Grey(frame.At(x, y));
          ++count;
        }
      }
    }
    return count ? sum / count : -1;
  }
  // First and last grey pixel of a row or a column through the centre.
  // The sphere's extent through the middle, across (row) or down: the widest
  // grey run of the rows or columns near the middle, since a frame-vector
  // line in front of the sphere can cover the ends of any single one.
  static int GreySpan(const standin::Frame& frame, bool row) {
    const int length = row ? frame.width : frame.height;
    int widest = 0;
    for (int offset = -20; offset <= 20; offset += 4) {
      int first = -1, last = -1;
      for (int i = 0; i < length; ++i) {
        const uint32_t pixel = row ? frame.At(i, frame.height / 2 + offset)
                                   : frame.At(frame.width / 2 + offset, i);
        if (IsGrey(pixel)) {
          if (first < 0) first = i;
          last = i;
        }
      }
      if (first >= 0) widest = std::max(widest, last - first + 1);
    }
    return widest;
  }

  HWND window = nullptr;
};

TEST_F(RenderedFrame, ShowsTheOuterFacesLitFromTheFrontOverTheBackground) {
  Open(400, 400);
  const standin::Frame frame = Draw();
  ASSERT_EQ(frame.width, 400);

  // nothing drawn: the clear colour
  for (auto [x, y] :
       {std::pair{395, 200}, std::pair{200, 50}, std::pair{300, 350}, std::pair{5, 200}}) {
    EXPECT_EQ(Rgb(frame.At(x, y)), kBackground) << x << "," << y;
  }
  // the sphere (about 124 pixels) is solid: no background inside it
  EXPECT_EQ(CountNearCentre(frame, 110, [](uint32_t p) { return Rgb(p) == kBackground; }), 0);

  // the light sits in front: the middle faces it, the rim gets ambient only.
  // Culling the wrong faces would show the inside, lit by ambient alone.
  // The light is strong enough to saturate most of the front half.
  const double middle = MeanGrey(frame, 0, 20);
  const double between = MeanGrey(frame, 88, 104);
  const double rim = MeanGrey(frame, 112, 124);
  EXPECT_GT(middle, 240.0);
  EXPECT_LT(between, middle - 10.0);
  EXPECT_LT(rim, between - 30.0);
  EXPECT_GT(rim, 40.0);  // ambient keeps the rim visible
}

TEST_F(RenderedFrame, DrawsTheLinesInTheirThreeColours) {
  Open(400, 400);
  const standin::Frame frame = Draw();
  // above the legend, which uses the same colours
  for (uint32_t colour : {kGreen, kRed, kBlue}) {
    const int lines = CountNearCentre(
        frame, 160, [colour](uint32_t p) { return Rgb(p) == colour; }, 290);
    EXPECT_GT(lines, 200) << std::hex << colour;
  }
}

TEST_F(RenderedFrame, WireframeFollowsTheWKeyAndShowsTheBackgroundThroughTheSphere) {
  Open(400, 400);
  const auto background = [](uint32_t p) { return Rgb(p) == kBackground; };
  standin::SetKeyDown(0x57, true);
  const standin::Frame wire = Draw();
  // inside the outline most pixels lie between edges
  EXPECT_GT(CountNearCentre(wire, 100, background), 0.3 * M_PI * 100 * 100);
  EXPECT_GT(CountNearCentre(wire, 100, IsGrey), 500);  // the edges themselves

  const standin::Frame solid = Draw();  // still down: back to solid
  EXPECT_EQ(CountNearCentre(solid, 100, background), 0);
  standin::SetKeyDown(0x57, false);
  EXPECT_EQ(CountNearCentre(Draw(), 100, background), 0);
}

TEST_F(RenderedFrame, KeepsTheAspectRatioOneSoAWideWindowStretchesTheSphere) {
  Open(800, 400);
  const standin::Frame frame = Draw();
  const int across = GreySpan(frame, true);
  const int down = GreySpan(frame, false);
  ASSERT_GT(down, 200);
  EXPECT_NEAR(static_cast<double>(across) / down, 2.0, 0.06) << across << " x " << down;
}

TEST_F(RenderedFrame, ALineLockFailingReportsEveryFrameAndTheFrameGoesOn) {
  Open(400, 400);
  const standin::ObjectCounts meshes = standin::Objects(standin::Kind::Mesh);
  const auto lineColour = [](uint32_t p) {
    return Rgb(p) == kGreen || Rgb(p) == kRed || Rgb(p) == kBlue;
  };
  const ExpectedReport report{"Error Locking Vertex Buffer", ".\\draw",
                              "RenderNormalTangentBiNormal"};

  standin::FailCalls(standin::Op::LockVertexBuffer, 0, standin::kForever);
  for (int frame = 1; frame <= 2; ++frame) {
    const standin::Frame drawn = Draw();
    ExpectReports({report});
    EXPECT_EQ(standin::PresentCount(window), static_cast<unsigned>(frame));
    EXPECT_EQ(CountNearCentre(drawn, 160, lineColour, 290), 0) << "frame " << frame;
    EXPECT_GT(MeanGrey(drawn, 0, 20), 220.0) << "the sphere is still drawn";
    EXPECT_EQ(Rgb(drawn.At(6, 21)), 0x003737u) << "the overlay is still drawn";
  }

  // once the lock works again, so do the lines: no lock was left behind
  standin::FailCalls(standin::Op::LockVertexBuffer, 0, 0);
  EXPECT_GT(CountNearCentre(Draw(), 160, lineColour, 290), 600);
  ExpectReports({});
  EXPECT_EQ(standin::Objects(standin::Kind::Mesh).created, meshes.created);
}

TEST_F(RenderedFrame, BarWidthAndColourFollowTheFrameRateWithOnlyTopAndBottomOutlined) {
  Open(400, 400);
  struct Case {
    int fps;
    int width;
    uint32_t colour;
  };
  const Case cases[] = {
      {0, 50, 0x003737}, {26, 52, 0x003737}, {500, 250, 0xFF3737}, {1000, 250, 0xFE3737}};
  int counted = 0;  // frame-counter calls since the last publication
  for (const Case& c : cases) {
    if (c.fps > 0) {
      for (; counted < c.fps - 1; ++counted) GetFrameRate();
      standin::AdvanceManualTickCount(1001);
    }
    const standin::Frame frame = Draw();
    counted = c.fps > 0 ? 0 : counted + 1;
    const int right = 5 + c.width;  // the first column past the bar
    SCOPED_TRACE("fps " + std::to_string(c.fps));

    // below the text's glyphs the bar's own colour shows from x 5 to right - 1
    for (int x : {5, 7, right - 2, right - 1})
      EXPECT_EQ(Rgb(frame.At(x, 21)), c.colour) << "x " << x;
    EXPECT_EQ(Rgb(frame.At(right + 1, 21)), kBackground);
    EXPECT_EQ(Rgb(frame.At(4, 21)), kBackground);
    EXPECT_EQ(Rgb(frame.At(20, 4)), kBackground);  // nothing above the bar
    // the outline: white along y 5 and y 22, no sides
    for (int x : {5, right / 2, right - 1}) {
      EXPECT_EQ(Rgb(frame.At(x, 5)), 0xFFFFFFu) << "top at " << x;
      EXPECT_EQ(Rgb(frame.At(x, 22)), 0xFFFFFFu) << "bottom at " << x;
    }
    EXPECT_EQ(Rgb(frame.At(5, 12)), c.colour) << "left side drawn";
    EXPECT_EQ(Rgb(frame.At(right - 1, 12)), c.colour) << "right side drawn";
  }
}

// The overlay texts compared with the same texts drawn on their own by a
// separate font: same text, place and colour give the same pixels.
TEST_F(RenderedFrame, PlacesTheOverlayTextsInTheirColours) {
  Open(800, 900);  // tall enough that the sphere's lines stay clear of the texts
  const standin::Frame frame = Draw();
  const int R = 800, B = 900;

  struct Text {
    std::string text;
    int x, y;
    D3DCOLOR colour;
  };
  const std::vector<Text> texts = {
      {"X-Rot:0.00  Y-Rot:90.00", 10, B - 20, 0xFFBBBBFF},
      {"Z-Zoom:-20.00", 10, B - 40, 0xFFBBBBFF},
      {std::string("Compiled: ") + BuildDate(), R - 150, B - 20, 0xFFBBBBFF},
      {"Build: 0.0.01a", R - 150, B - 40, 0xFFBBBBFF},
      {"Normals", 10, B - 60, 0xFF00FF00},
      {"Tangents", 10, B - 80, 0xFFFF0000},
      {"Binormals", 10, B - 100, 0xFF0000FF},
      {"tris : 450", 10, 24, 0xFFBBBBFF},
  };
  IDirect3DDevice9* device = ViewerState.device;
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x88888800, 1.0f, 0);
  device->BeginScene();
  {
    TextFont font(device);
    for (const Text& t : texts) font.DrawString(t.text.c_str(), t.x, t.y, t.colour);
  }
  device->EndScene();
  const standin::Frame expected = standin::ReadBackBuffer(device);

  // the bottom band holds the status lines and the legend; the band under
  // the bar holds the triangle count
  struct Band {
    const char* name;
    int top, bottom;
  };
  for (const Band& band : {Band{"status", B - 105, B}, Band{"triangles", 23, 45}}) {
    int different = 0, drawn = 0;
    for (int y = band.top; y < band.bottom; ++y) {
      for (int x = 0; x < R; ++x) {
        if (frame.At(x, y) != expected.At(x, y)) ++different;
        if (Rgb(expected.At(x, y)) != kBackground) ++drawn;
      }
    }
    EXPECT_EQ(different, 0) << band.name;
    EXPECT_GT(drawn, 100) << band.name;  // the comparison saw text
  }
}

}  // namespace
