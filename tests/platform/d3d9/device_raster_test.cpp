// The software device's fast paths against its general ones: the opaque
// walkers (depth less-or-equal with writes, no blend) in both their wide and
// their baseline form must draw what the general raster draws, pixel for
// pixel; and paced presents wait only for what is left of a refresh period.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <d3d9.h>
#include <standin/device_testing.h>
#include <standin/testing.h>
#include <standin/window_testing.h>

#include "device_fixture.h"
#include "plain_window.h"

namespace {

struct RhwVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
};
constexpr DWORD kRhwLayout = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

IDirect3DDevice9* MakeDevice(IDirect3D9* d3d, HWND window, UINT interval) {
  D3DPRESENT_PARAMETERS p = ViewerPresentation();
  p.PresentationInterval = interval;
  IDirect3DDevice9* device = nullptr;
  d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                    &device);
  return device;
}

// Triangles over the whole target and past its edges, each nearer than the
// one before, so a less-or-equal test passes wherever one is drawn and the
// result must equal drawing with the test always passing. Among them:
// slivers and colours that saturate (spans whose steps are recomputed from
// clamped ends), spans ending at the right edge of the buffer (the wide
// fill's masked last group has no room there), triangles larger than the
// target (whose exact depth needs 64-bit remainders), and spans of every
// length.
std::vector<RhwVertex> FarToNearTriangles(int width, int height) {
  std::mt19937 random(20240611);
  std::uniform_real_distribution<float> x(-20.0f, width + 20.0f), y(-20.0f, height + 20.0f);
  std::uniform_int_distribution<int> channel(0, 255), kind(0, 3);
  std::vector<RhwVertex> v;
  const int count = 300;
  for (int i = 0; i < count; ++i) {
    const float z = 1.0f - static_cast<float>(i + 1) / (count + 1);
    auto colour = [&] {
      // a quarter of the corners at the ends of the range, where steps saturate
      if (kind(random) == 0) return D3DCOLOR_XRGB(255, channel(random) > 127 ? 255 : 0, 255);
      return D3DCOLOR_ARGB(channel(random), channel(random), channel(random), channel(random));
    };
    float x0 = x(random), y0 = y(random);
    float x1 = x(random), y1 = y(random);
    float x2 = x(random), y2 = y(random);
    switch (kind(random)) {
      case 0:  // a sliver: the third corner almost on the first edge
        x2 = x0 + (x1 - x0) * 0.5f + 0.3f, y2 = y0 + (y1 - y0) * 0.5f;
        break;
      case 1:  // small, near the right edge of the buffer
        x0 = width - 3.3f, x1 = width + 5.0f, x2 = width - 11.7f;
        y1 = y0 + 6.0f, y2 = y0 + 13.0f;
        break;
      case 2:  // large, past the target's corners (depth remainders too wide for 32-bit lanes)
        if (i % 2 == 0) x0 = -15.5f, y0 = -12.25f, x1 = width + 14.0f, y1 = y0 + 3.0f, x2 = x1 - 9.0f, y2 = height + 11.0f;
        break;
      default:
        break;
    }
    for (const auto& [px, py] : {std::pair{x0, y0}, std::pair{x1, y1}, std::pair{x2, y2}}) {
      v.push_back({px, py, z, 1.0f, colour()});
    }
  }
  return v;
}

class RasterPaths : public DeviceFixture {
 protected:
  static constexpr int kWidth = 203;
  static constexpr int kHeight = 97;
  RasterPaths() : DeviceFixture(kWidth, kHeight) {}
  void TearDown() override {
    standin::AllowWideRaster(true);
    DeviceFixture::TearDown();
  }

  std::vector<uint32_t> Draw(const std::vector<RhwVertex>& v, DWORD depthFunc, DWORD shade,
                             D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZFUNC, depthFunc);
    device->SetRenderState(D3DRS_SHADEMODE, shade);
    device->SetFVF(kRhwLayout);
    device->BeginScene();
    const size_t corners = type == D3DPT_LINELIST ? 2 : 3;
    device->DrawPrimitiveUP(type, static_cast<UINT>(v.size() / corners), v.data(), sizeof(RhwVertex));
    device->EndScene();
    return BackBuffer().pixels;
  }
};

TEST_F(RasterPaths, OpaqueWalkersDrawWhatTheGeneralRasterDraws) {
  const std::vector<RhwVertex> triangles = FarToNearTriangles(kWidth, kHeight);
  for (DWORD shade : {DWORD{D3DSHADE_GOURAUD}, DWORD{D3DSHADE_FLAT}}) {
    // ALWAYS takes the general walker; LESSEQUAL the opaque one
    const std::vector<uint32_t> general = Draw(triangles, D3DCMP_ALWAYS, shade);
    int background = 0;
    for (uint32_t p : general) background += p == 0xFF203040u ? 1 : 0;
    ASSERT_LT(background, kWidth * kHeight / 20) << "the triangles cover the target";
    for (bool wide : {true, false}) {
      standin::AllowWideRaster(wide);
      const std::vector<uint32_t> opaque = Draw(triangles, D3DCMP_LESSEQUAL, shade);
      ASSERT_EQ(opaque.size(), general.size());
      int differing = 0;
      for (size_t i = 0; i < opaque.size(); ++i) differing += opaque[i] != general[i] ? 1 : 0;
      EXPECT_EQ(differing, 0) << (wide ? "wide" : "baseline") << " walker, shade mode " << shade;
    }
  }
}

TEST_F(RasterPaths, OpaqueWalkersKeepTheNearerSurface) {
  // the same triangles drawn near to far: everything after the first loses
  std::vector<RhwVertex> triangles = FarToNearTriangles(kWidth, kHeight);
  std::vector<RhwVertex> reversed;
  for (size_t i = triangles.size(); i >= 3; i -= 3) {
    reversed.insert(reversed.end(), triangles.begin() + static_cast<long>(i) - 3,
                    triangles.begin() + static_cast<long>(i));
  }
  const std::vector<uint32_t> expected = Draw(triangles, D3DCMP_LESSEQUAL, D3DSHADE_GOURAUD);
  for (bool wide : {true, false}) {
    standin::AllowWideRaster(wide);
    EXPECT_EQ(Draw(reversed, D3DCMP_LESSEQUAL, D3DSHADE_GOURAUD), expected) << (wide ? "wide" : "baseline");
  }
}

// Lines far to near, as the triangles above: steep and flat, of one colour
// and shaded, wholly on the target and leaving it across either axis (the
// opaque walker checks each pixel against the target only for the last kind).
TEST_F(RasterPaths, OpaqueLineWalkerDrawsWhatTheGeneralRasterDraws) {
  std::mt19937 random(97);
  std::uniform_real_distribution<float> x(-60.0f, kWidth + 60.0f), y(-60.0f, kHeight + 60.0f);
  std::uniform_int_distribution<int> channel(0, 255), kind(0, 2);
  std::vector<RhwVertex> lines;
  const int count = 600;
  int inside = 0;
  for (int i = 0; i < count; ++i) {
    const float z = 1.0f - static_cast<float>(i + 1) / (count + 1);
    float x0 = x(random), y0 = y(random), x1 = x(random), y1 = y(random);
    if (kind(random) == 0) {
      // short and on the target
      x0 = std::uniform_real_distribution<float>(0.0f, kWidth - 1.0f)(random);
      y0 = std::uniform_real_distribution<float>(0.0f, kHeight - 1.0f)(random);
      x1 = std::clamp(x0 + std::uniform_real_distribution<float>(-30.0f, 30.0f)(random), 0.0f, kWidth - 1.0f);
      y1 = std::clamp(y0 + std::uniform_real_distribution<float>(-30.0f, 30.0f)(random), 0.0f, kHeight - 1.0f);
      ++inside;
    }
    const D3DCOLOR first = D3DCOLOR_XRGB(channel(random), channel(random), channel(random));
    const D3DCOLOR second = kind(random) == 0 ? first : D3DCOLOR_XRGB(channel(random), channel(random), channel(random));
    lines.push_back({x0, y0, z, 1.0f, first});
    lines.push_back({x1, y1, z, 1.0f, second});
  }
  ASSERT_GT(inside, count / 5);
  const std::vector<uint32_t> general = Draw(lines, D3DCMP_ALWAYS, D3DSHADE_GOURAUD, D3DPT_LINELIST);
  int drawn = 0;
  for (uint32_t p : general) drawn += p != 0xFF203040u ? 1 : 0;
  ASSERT_GT(drawn, kWidth * kHeight / 4);
  EXPECT_EQ(Draw(lines, D3DCMP_LESSEQUAL, D3DSHADE_GOURAUD, D3DPT_LINELIST), general);
}

// The seam that records where lines end: for each line, the pixel at its
// second end, drawn in the line's colour, with nothing of the line beyond it
// along the major axis and the line's pixels leading up to it; in both
// walkers, and nothing for a line whose end is off the target, along either
// axis.
TEST_F(RasterPaths, RecordedLineEndsAreTheLastPixelsDrawn) {
  struct Case {
    const char* name;
    float x0, y0, x1, y1;
  };
  const Case cases[] = {
      {"flat, rightwards", 10.0f, 20.0f, 60.0f, 31.0f},  {"flat, leftwards", 150.0f, 40.0f, 20.0f, 10.0f},
      {"steep, downwards", 30.0f, 5.0f, 41.0f, 90.0f},   {"steep, upwards", 100.0f, 80.0f, 70.0f, 3.0f},
      {"diagonal", 5.0f, 5.0f, 85.0f, 85.0f},            {"ends at .5", 12.5f, 30.5f, 40.5f, 44.5f},
      {"one pixel long", 49.8f, 50.0f, 50.3f, 50.1f},    {"end off the target", 100.0f, 50.0f, 260.0f, 70.0f},
      // the end's major coordinate on the target, its minor one off it
      {"leaves through the top", 20.0f, 30.0f, 90.0f, -6.0f},
      {"beside the left edge, steep", -1.4f, 10.0f, -2.2f, 60.0f},
      {"beside the bottom edge, flat", 10.0f, 99.0f, 150.0f, 101.0f},
  };
  constexpr D3DCOLOR kColour = 0xFFFF0000;
  for (const Case& c : cases) {
    for (DWORD depthFunc : {D3DCMP_ALWAYS, D3DCMP_LESSEQUAL}) {
      SCOPED_TRACE(testing::Message() << c.name << (depthFunc == D3DCMP_ALWAYS ? ", general" : ", opaque"));
      standin::RecordLineEnds(true);
      const std::vector<uint32_t> pixels =
          Draw({{c.x0, c.y0, 0.5f, 1.0f, kColour}, {c.x1, c.y1, 0.5f, 1.0f, kColour}}, depthFunc, D3DSHADE_GOURAUD,
               D3DPT_LINELIST);
      const std::vector<standin::PixelPosition> ends = standin::TakeLineEnds();
      standin::RecordLineEnds(false);
      if (c.x1 < 0.0f || c.y1 < 0.0f || c.x1 >= kWidth || c.y1 >= kHeight) {
        EXPECT_TRUE(ends.empty()) << ends[0].x << ", " << ends[0].y;
        continue;
      }
      ASSERT_EQ(ends.size(), 1u);
      const int x = ends[0].x, y = ends[0].y;
      auto drawn = [&](int px, int py) {
        return px >= 0 && py >= 0 && px < kWidth && py < kHeight &&
               pixels[static_cast<size_t>(py) * kWidth + px] == kColour;
      };
      const bool xMajor = std::abs(c.x1 - c.x0) >= std::abs(c.y1 - c.y0);
      // the pixel whose diamond holds the end, else the last centre the line
      // reaches along its major axis
      const float a0 = xMajor ? c.x0 : c.y0, a1 = xMajor ? c.x1 : c.y1, b1 = xMajor ? c.y1 : c.x1;
      const float nearest = std::floor(a1 + 0.5f);
      const bool inDiamond = std::fabs(a1 - nearest) + std::fabs(b1 - std::floor(b1 + 0.5f)) < 0.5f;
      const int lastCentre = static_cast<int>(inDiamond ? nearest : a1 >= a0 ? std::floor(a1) : std::ceil(a1));
      EXPECT_EQ(xMajor ? x : y, lastCentre);
      EXPECT_TRUE(drawn(x, y));
      // beyond the end along the major axis, no pixel of the line
      const int sx = xMajor ? (c.x1 >= c.x0 ? 1 : -1) : 0, sy = xMajor ? 0 : (c.y1 >= c.y0 ? 1 : -1);
      for (int minor = -1; minor <= 1; ++minor) {
        EXPECT_FALSE(drawn(x + sx + (xMajor ? 0 : minor), y + sy + (xMajor ? minor : 0)));
      }
      // before it, the line itself (unless it is all one pixel)
      const bool longer = static_cast<int>(a1 >= a0 ? std::ceil(a0) : std::floor(a0)) != lastCentre;
      if (longer) {
        EXPECT_TRUE(drawn(x - sx, y - sy) || drawn(x - sx + sy, y - sy + sx) || drawn(x - sx - sy, y - sy - sx));
      }
    }
  }
  EXPECT_TRUE(standin::TakeLineEnds().empty());
}

// ---------------------------------------------------------------------------
// Pacing

// Depth is the plane's value at each pixel centre, exactly: where two
// triangles have equal depth, less-or-equal lets the later one win at every
// pixel, whatever edge its spans start from and whichever kernel draws them.
struct EqualDepthCase {
  const char* name;
  std::vector<RhwVertex> first, second;  // red, then green
  // pixels where both have equal depth and the green must show
  std::vector<std::pair<int, int>> equal;
};

std::vector<EqualDepthCase> EqualDepthCases() {
  std::vector<EqualDepthCase> cases;
  auto at = [](float x, float y, float z, D3DCOLOR c) { return RhwVertex{x, y, z, 1.0f, c}; };
  constexpr D3DCOLOR kRed = 0xFFFF0000, kGreen = 0xFF00FF00;
  {
    // depths crossing along column 32: red rises left to right, green falls
    EqualDepthCase c{"crossing", {at(4, 8, 0.2f, kRed), at(60, 8, 0.8f, kRed), at(32, 60, 0.5f, kRed)},
                     {at(4, 44, 0.8f, kGreen), at(60, 44, 0.2f, kGreen), at(32, 2, 0.5f, kGreen)}, {}};
    for (int y = 12; y < 42; ++y) c.equal.push_back({32, y});
    cases.push_back(c);
  }
  // a quad of one sloping plane split along one diagonal, then the other:
  // corners on the raster's 1/256 pixel grid, depths of n/256 (which the
  // raster holds exactly), opposite corners' depths summing alike, so the
  // four corners lie exactly in one plane
  auto quad = [&](const char* name, float x0, float y0, float x1, float y1, const int (&n)[4]) {
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    auto corner = [&](int i, D3DCOLOR colour) { return at(xs[i], ys[i], n[i] / 256.0f, colour); };
    EqualDepthCase c{name,
                     {corner(0, kRed), corner(1, kRed), corner(2, kRed), corner(0, kRed), corner(2, kRed),
                      corner(3, kRed)},
                     {corner(0, kGreen), corner(1, kGreen), corner(3, kGreen), corner(1, kGreen),
                      corner(2, kGreen), corner(3, kGreen)},
                     {}};
    for (int y = static_cast<int>(std::ceil(y0)); y < y1; ++y) {
      for (int x = static_cast<int>(std::ceil(x0)); x < x1; ++x) c.equal.push_back({x, y});
    }
    cases.push_back(c);
  };
  quad("coplanar, whole-pixel corners", 10, 6, 90, 70, {64, 100, 130, 94});
  quad("coplanar, corners between pixels", 10.25f, 6.75f, 150.5f, 90.125f, {40, 100, 130, 70});
  quad("coplanar, steep", 3.125f, 2.875f, 40.375f, 94.5f, {2, 200, 210, 12});
  return cases;
}

TEST_F(RasterPaths, EqualDepthsLetTheLaterTriangleWinEverywhere) {
  for (const EqualDepthCase& c : EqualDepthCases()) {
    for (bool wide : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (wide ? ", wide" : ", baseline"));
      standin::AllowWideRaster(wide);
      device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
      device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
      device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
      device->SetFVF(kRhwLayout);
      device->BeginScene();
      device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(c.first.size() / 3), c.first.data(),
                              sizeof(RhwVertex));
      device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(c.second.size() / 3), c.second.data(),
                              sizeof(RhwVertex));
      device->EndScene();
      const std::vector<uint32_t> pixels = BackBuffer().pixels;
      int red = 0;
      for (const auto& [x, y] : c.equal) red += pixels[static_cast<size_t>(y) * kWidth + x] == 0xFFFF0000u ? 1 : 0;
      EXPECT_EQ(red, 0) << "of " << c.equal.size() << " pixels of equal depth";
    }
  }
}

TEST(PacedPresent, WaitsOnlyForWhatIsLeftOfTheRefreshPeriod) {
  using namespace std::chrono;
  HWND window = plain_window::Make("Paced", WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT, 64, 48);
  ASSERT_NE(window, nullptr);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DDISPLAYMODE mode{};
  ASSERT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
  const auto period = duration_cast<steady_clock::duration>(duration<double>(1.0 / (mode.RefreshRate ? mode.RefreshRate : 60)));

  standin::PresentTime now = steady_clock::time_point{} + hours(1);
  std::vector<standin::PresentTime> waits;
  standin::SetPresentClock([&] { return now; }, [&](standin::PresentTime until) {
    waits.push_back(until);
    now = until;
  });

  IDirect3DDevice9* paced = MakeDevice(d3d, window, D3DPRESENT_INTERVAL_DEFAULT);
  ASSERT_NE(paced, nullptr);
  const standin::PresentTime start = now;
  ASSERT_EQ(paced->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_TRUE(waits.empty()) << "the first present goes out at once";
  ASSERT_EQ(paced->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  ASSERT_EQ(waits.size(), 1u) << "a second present in the same period waits";
  EXPECT_EQ(waits[0], start + period);
  now += period / 2;
  ASSERT_EQ(paced->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_EQ(waits[1], start + 2 * period) << "one period after the last present, not after now";
  now += seconds(1);
  ASSERT_EQ(paced->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(waits.size(), 2u) << "after a pause the present goes out at once";
  paced->Release();

  IDirect3DDevice9* immediate = MakeDevice(d3d, window, D3DPRESENT_INTERVAL_IMMEDIATE);
  ASSERT_NE(immediate, nullptr);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(immediate->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  immediate->Release();

  HWND memory = standin::CreateMemoryWindow(32, 32);
  IDirect3DDevice9* toMemory = MakeDevice(d3d, memory, D3DPRESENT_INTERVAL_DEFAULT);
  ASSERT_NE(toMemory, nullptr);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(toMemory->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  toMemory->Release();
  EXPECT_EQ(waits.size(), 2u) << "immediate presents and memory windows never wait";

  d3d->Release();
  standin::SetPresentClock(nullptr, nullptr);
  DestroyWindow(window);
}

}  // namespace
