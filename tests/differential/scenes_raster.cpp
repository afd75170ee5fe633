// Raster scenes: lines, points, fill modes, triangles at the fill rule's
// edges, clipping, culling, depth, Clear and the viewport. Screen-space
// vertices (XYZRHW) wherever the pixel position itself is what is compared.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "scenes.h"

namespace differential {

namespace {

constexpr DWORD kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;
constexpr DWORD kYellow = 0xFFFFFF00, kCyan = 0xFF00FFFF, kMagenta = 0xFFFF00FF;

ScreenPoint At(float x, float y, DWORD colour, float z = 0.0f) { return ScreenPoint{x, y, z, 1.0f, colour}; }

void Additive(IDirect3DDevice9* device);

void Triangle(std::vector<ScreenPoint>* points, float x0, float y0, float x1, float y1, float x2, float y2,
              DWORD colour, float z = 0.0f) {
  points->push_back(At(x0, y0, colour, z));
  points->push_back(At(x1, y1, colour, z));
  points->push_back(At(x2, y2, colour, z));
}

// ---------------------------------------------------------------------------
// Lines: three per octant, of slopes 4/13, 9/12 and 1/14 along the major
// axis, shifted as a whole by the start's sub-pixel offset.
struct Octant {
  const char* name;
  bool yMajor;
  int majorSign, minorSign;
};
constexpr Octant kOctants[] = {
    {"x+y+", false, 1, 1},  {"x+y-", false, 1, -1}, {"x-y+", false, -1, 1}, {"x-y-", false, -1, -1},
    {"y+x+", true, 1, 1},   {"y+x-", true, 1, -1},  {"y-x+", true, -1, 1},  {"y-x-", true, -1, -1},
};
struct Start {
  const char* name;
  float offset;
};
constexpr Start kStarts[] = {{"start-int", 0.0f}, {"start-half", 0.5f}, {"start-quarter", 0.25f}};

void OctantLines(IDirect3DDevice9* device, const Octant& octant, float offset, bool lastPixel) {
  constexpr int kSteps[3][2] = {{13, 4}, {12, 9}, {14, 1}};
  constexpr DWORD kColours[3] = {kRed, kGreen, kBlue};
  std::vector<ScreenPoint> points;
  for (int k = 0; k < 3; ++k) {
    const float major0 = 32.0f - 7.0f * octant.majorSign;
    const float minor0 = 32.0f + 16.0f * (k - 1) - 4.0f * octant.minorSign;
    const float major1 = major0 + static_cast<float>(kSteps[k][0] * octant.majorSign);
    const float minor1 = minor0 + static_cast<float>(kSteps[k][1] * octant.minorSign);
    if (octant.yMajor) {
      points.push_back(At(minor0 + offset, major0 + offset, kColours[k]));
      points.push_back(At(minor1 + offset, major1 + offset, kColours[k]));
    } else {
      points.push_back(At(major0 + offset, minor0 + offset, kColours[k]));
      points.push_back(At(major1 + offset, minor1 + offset, kColours[k]));
    }
  }
  BeginScene(device);
  device->SetRenderState(D3DRS_LASTPIXEL, lastPixel ? TRUE : FALSE);
  DrawScreen(device, D3DPT_LINELIST, points);
}

// Lines along the axes, on pixel centres and on the boundaries between
// pixels, both ways; the exact diagonals; a line strip's shared ends.
void AxisLines(IDirect3DDevice9* device, bool lastPixel) {
  std::vector<ScreenPoint> lines = {
      At(8, 4, kRed),          At(40, 4, kRed),          // on centres, left to right
      At(40, 8, kGreen),       At(8, 8, kGreen),         // right to left
      At(8, 12.5f, kBlue),     At(40, 12.5f, kBlue),     // on the boundary between rows 12 and 13
      At(40.5f, 16.5f, kWhite), At(8.5f, 16.5f, kWhite), // both ends on boundaries
      At(48, 4, kYellow),      At(48, 36, kYellow),      // vertical, top to bottom
      At(52.5f, 36, kCyan),    At(52.5f, 4, kCyan),      // on a column boundary, bottom to top
      At(4, 24, kMagenta),     At(20, 40, kMagenta),     // the diagonals
      At(40, 24, kRed),        At(24, 40, kRed),
      At(20.5f, 44.5f, kGreen), At(36.5f, 60.5f, kGreen),
  };
  std::vector<ScreenPoint> strip = {At(44, 44, kBlue), At(60, 44, kBlue), At(60, 60, kBlue), At(44, 52, kBlue)};
  BeginScene(device);
  device->SetRenderState(D3DRS_LASTPIXEL, lastPixel ? TRUE : FALSE);
  DrawScreen(device, D3DPT_LINELIST, lines);
  DrawScreen(device, D3DPT_LINESTRIP, strip);
}

// Lines that pass exactly halfway between two pixel centres, at slopes 1/2
// and 3/4 along the major axis, in one of the eight directions: three lines
// from centres, so a slope of 1/2 meets a tie at every other step and one of
// 3/4 at every fourth. LASTPIXEL is off, so that the ends (on centres) show
// nothing but the ties.
void TieLines(IDirect3DDevice9* device, const Octant& octant, int minorSteps) {
  constexpr int kMajor = 16;
  constexpr DWORD kColours[3] = {kRed, kGreen, kBlue};
  std::vector<ScreenPoint> points;
  for (int k = 0; k < 3; ++k) {
    const float major0 = 32.0f - 8.0f * static_cast<float>(octant.majorSign);
    const float minor0 = 32.0f + 18.0f * static_cast<float>(k - 1) - 6.0f * static_cast<float>(octant.minorSign);
    const float major1 = major0 + static_cast<float>(kMajor * octant.majorSign);
    const float minor1 = minor0 + static_cast<float>(minorSteps * octant.minorSign);
    if (octant.yMajor) {
      points.push_back(At(minor0, major0, kColours[k]));
      points.push_back(At(minor1, major1, kColours[k]));
    } else {
      points.push_back(At(major0, minor0, kColours[k]));
      points.push_back(At(major1, minor1, kColours[k]));
    }
  }
  BeginScene(device);
  device->SetRenderState(D3DRS_LASTPIXEL, FALSE);
  DrawScreen(device, D3DPT_LINELIST, points);
}

// Line strips drawn additively: a pixel drawn twice shows brighter. Each
// joint is one pixel; the strip's last pixel follows LASTPIXEL. One strip
// turns every way between ends on centres, one closes on its start, one has
// ends between centres.
void AdditiveStrips(IDirect3DDevice9* device, bool lastPixel) {
  constexpr DWORD kGrey = 0xFF404040;
  const std::vector<ScreenPoint> turning = {At(4, 6, kGrey),   At(24, 6, kGrey),  At(24, 26, kGrey),
                                            At(8, 18, kGrey),  At(30, 30, kGrey), At(40, 4, kGrey),
                                            At(60, 10, kGrey)};
  const std::vector<ScreenPoint> closed = {At(36, 40, kGrey), At(60, 44, kGrey), At(50, 60, kGrey),
                                           At(36, 40, kGrey)};
  const std::vector<ScreenPoint> between = {At(4.5f, 40.25f, kGrey), At(20.75f, 60.5f, kGrey),
                                            At(30.25f, 44.75f, kGrey)};
  BeginScene(device);
  device->SetRenderState(D3DRS_LASTPIXEL, lastPixel ? TRUE : FALSE);
  Additive(device);
  DrawScreen(device, D3DPT_LINESTRIP, turning);
  DrawScreen(device, D3DPT_LINESTRIP, closed);
  DrawScreen(device, D3DPT_LINESTRIP, between);
}

// ---------------------------------------------------------------------------
// Points: a 4 x 4 grid at every quarter offset, each point its own colour,
// and points on and just off the target's edges.
void SubpixelPoints(IDirect3DDevice9* device) {
  constexpr float kOffsets[4] = {0.0f, 0.25f, 0.5f, 0.75f};
  std::vector<ScreenPoint> points;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const DWORD colour = 0xFF0000FFu | static_cast<DWORD>(64 + 48 * i) << 16 | static_cast<DWORD>(64 + 48 * j) << 8;
      points.push_back(At(8.0f + 12.0f * i + kOffsets[i], 8.0f + 12.0f * j + kOffsets[j], colour));
    }
  }
  for (float edge : {-0.5f, -0.25f, 0.0f, 0.5f}) {
    points.push_back(At(edge, 56.0f, kWhite));
    points.push_back(At(30.0f + 4.0f * edge, 63.0f - edge, kWhite));
    points.push_back(At(63.0f - edge, 58.0f, kWhite));
  }
  BeginScene(device);
  DrawScreen(device, D3DPT_POINTLIST, points);
}

// Triangles for the point and wireframe fill modes: corners on centres, on
// halves and on quarters, both windings.
std::vector<ScreenPoint> FillModeTriangles() {
  std::vector<ScreenPoint> points;
  Triangle(&points, 4, 4, 28, 4, 4, 28, kRed);
  Triangle(&points, 36.5f, 4.5f, 60.5f, 28.5f, 60.5f, 4.5f, kGreen);
  Triangle(&points, 4.25f, 36.25f, 28.75f, 40.5f, 10.5f, 60.75f, kBlue);
  Triangle(&points, 36.5f, 60.5f, 60.5f, 60.5f, 48.5f, 36.5f, kWhite);
  return points;
}

void FillMode(IDirect3DDevice9* device, DWORD fill, bool lastPixel) {
  BeginScene(device);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_FILLMODE, fill);
  device->SetRenderState(D3DRS_LASTPIXEL, lastPixel ? TRUE : FALSE);
  DrawScreen(device, D3DPT_TRIANGLELIST, FillModeTriangles());
}

// ---------------------------------------------------------------------------
// Triangles
void TopLeftTies(IDirect3DDevice9* device) {
  std::vector<ScreenPoint> points;
  // a square on pixel centres split along its diagonal
  Triangle(&points, 8, 8, 24, 8, 24, 24, kRed);
  Triangle(&points, 8, 8, 24, 24, 8, 24, kGreen);
  // edges through centres: a flat top, a flat bottom, a vertical right side
  Triangle(&points, 30, 30, 50, 30, 40, 40, kBlue);
  Triangle(&points, 40, 42, 50, 52, 30, 52, kYellow);
  Triangle(&points, 40, 8, 56, 24, 56, 8, kCyan);
  // corners on halves and quarters: edges between centres
  Triangle(&points, 8.5f, 30.5f, 24.5f, 30.5f, 8.5f, 46.5f, kMagenta);
  Triangle(&points, 8.25f, 50.25f, 24.75f, 50.25f, 16.5f, 62.75f, kWhite);
  BeginScene(device);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  DrawScreen(device, D3DPT_TRIANGLELIST, points);
}

void Slivers(IDirect3DDevice9* device) {
  std::vector<ScreenPoint> points;
  Triangle(&points, 2, 2, 62, 3, 62, 2.4f, kRed);            // near horizontal, under a pixel thick
  Triangle(&points, 2, 10, 3, 62, 2.6f, 62, kGreen);         // near vertical
  Triangle(&points, 10, 14, 58, 60, 58.5f, 60, kBlue);       // diagonal
  Triangle(&points, 40.2f, 5.8f, 40.9f, 6.1f, 40.1f, 6.4f, kWhite);  // covers no centre
  Triangle(&points, 44.6f, 5.6f, 45.6f, 6.0f, 44.8f, 6.6f, kYellow); // covers only (45, 6)
  Triangle(&points, 20, 40, 40, 40.001f, 30, 40.002f, kCyan);  // almost no area, on a row of centres
  BeginScene(device);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  DrawScreen(device, D3DPT_TRIANGLELIST, points);
}

// Shared edges drawn additively: a pixel covered twice shows brighter, one
// covered by neither shows the background.
void Additive(IDirect3DDevice9* device) {
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
}

void SharedQuad(IDirect3DDevice9* device) {
  constexpr DWORD kGrey = 0xFF404040;
  const ScreenPoint corners[4] = {At(6.3f, 7.7f, kGrey), At(55.1f, 10.2f, kGrey), At(50.6f, 57.9f, kGrey),
                                  At(9.8f, 50.4f, kGrey)};
  std::vector<ScreenPoint> points = {corners[0], corners[1], corners[2], corners[0], corners[2], corners[3]};
  BeginScene(device);
  Additive(device);
  DrawScreen(device, D3DPT_TRIANGLELIST, points);
}

void SharedFan(IDirect3DDevice9* device) {
  constexpr DWORD kGrey = 0xFF404040;
  constexpr float kRim[][2] = {{31.3f, 4.2f},  {47.9f, 9.1f},  {57.6f, 24.3f}, {56.2f, 42.8f},
                               {44.1f, 55.9f}, {27.5f, 58.3f}, {11.8f, 50.6f}, {5.1f, 33.4f},
                               {8.9f, 15.7f},  {19.6f, 6.8f},  {31.3f, 4.2f}};
  std::vector<ScreenPoint> points = {At(31.3f, 30.7f, kGrey)};
  for (const auto& rim : kRim) points.push_back(At(rim[0], rim[1], kGrey));
  BeginScene(device);
  Additive(device);
  DrawScreen(device, D3DPT_TRIANGLEFAN, points);
}

// Screen-space triangles with corners thousands of pixels off the target.
void GuardBandScreen(IDirect3DDevice9* device) {
  std::vector<ScreenPoint> points;
  Triangle(&points, -4000, 10, 4000, 20, 32, 60, kRed);
  Triangle(&points, 30, -3000, 34, 3000, -2000, 40, kGreen);
  BeginScene(device);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  DrawScreen(device, D3DPT_TRIANGLELIST, points);
}

// Untransformed vertices: position and colour.
struct Point3 {
  float x, y, z;
  DWORD colour;
};
constexpr DWORD kPoint3Layout = D3DFVF_XYZ | D3DFVF_DIFFUSE;

void DrawPoints3(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, const std::vector<Point3>& points, UINT count) {
  device->SetFVF(kPoint3Layout);
  device->DrawPrimitiveUP(type, count, points.data(), sizeof(Point3));
}

void SetTransforms(IDirect3DDevice9* device, const D3DXMATRIX& projection) {
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  device->SetTransform(D3DTS_WORLD, &identity);
  device->SetTransform(D3DTS_VIEW, &identity);
  device->SetTransform(D3DTS_PROJECTION, &projection);
}

// The frame's field of view, pi/4 as the single-precision value it passes.
float QuarterPi() {
  const DWORD bits = 0x3f490fdb;
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Clip-space triangles (identity transforms) far past the guard band.
void GuardBandClip(IDirect3DDevice9* device) {
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  std::vector<Point3> points = {
      {-50.0f, -0.5f, 0.5f, kRed},    {50.0f, -0.2f, 0.5f, kRed},    {0.3f, 0.9f, 0.5f, kRed},
      {-0.8f, 1e5f, 0.25f, kGreen},   {-0.6f, -1e5f, 0.25f, kGreen}, {-0.2f, 0.0f, 0.25f, kGreen},
  };
  BeginScene(device);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  SetTransforms(device, identity);
  DrawPoints3(device, D3DPT_TRIANGLELIST, points, 2);
}

// Triangles across the near plane (z 1) and across the far plane (z 10)
// of a perspective projection, one colour each.
void DepthPlanes(IDirect3DDevice9* device, bool nearPlane) {
  D3DXMATRIX projection;
  D3DXMatrixPerspectiveFovLH(&projection, QuarterPi(), 1.0f, 1.0f, 10.0f);
  std::vector<Point3> points;
  if (nearPlane) {
    points = {{-3.0f, -3.0f, 0.2f, kRed},  {3.0f, -2.0f, 5.0f, kRed},  {0.0f, 3.0f, 3.0f, kRed},
              {-1.0f, 1.0f, 0.5f, kGreen}, {1.0f, 1.0f, 0.9f, kGreen}, {0.0f, 0.0f, 0.7f, kGreen}};
  } else {
    points = {{-3.0f, -3.0f, 5.0f, kRed},   {3.0f, -2.0f, 15.0f, kRed},  {0.0f, 3.0f, 8.0f, kRed},
              {-3.0f, 3.0f, 11.0f, kGreen}, {3.0f, 3.0f, 12.0f, kGreen}, {0.0f, 5.0f, 20.0f, kGreen}};
  }
  BeginScene(device);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  SetTransforms(device, projection);
  DrawPoints3(device, D3DPT_TRIANGLELIST, points, 2);
}

// Triangles of no area on the screen, beside one clockwise and one
// counter-clockwise triangle, under a cull mode and a fill mode.
void ZeroArea(IDirect3DDevice9* device, DWORD cull, DWORD fill) {
  std::vector<ScreenPoint> points;
  Triangle(&points, 6, 6, 30, 18, 6, 6, kRed);            // two corners equal
  Triangle(&points, 6, 40, 30, 46, 54, 52, kGreen);       // three on one line
  Triangle(&points, 50, 10, 50, 10, 50, 10, kBlue);       // one point
  Triangle(&points, 40, 20, 40, 34, 40, 27, kYellow);     // on one column
  Triangle(&points, 8, 52, 20, 52, 8, 60, kWhite);        // clockwise on the screen
  Triangle(&points, 44, 52, 44, 60, 56, 52, kCyan);       // counter-clockwise
  BeginScene(device);
  device->SetRenderState(D3DRS_CULLMODE, cull);
  device->SetRenderState(D3DRS_FILLMODE, fill);
  DrawScreen(device, D3DPT_TRIANGLELIST, points);
}

// ---------------------------------------------------------------------------
// Depth
void DepthOrder(IDirect3DDevice9* device, DWORD function) {
  std::vector<ScreenPoint> points;
  Triangle(&points, 4, 4, 40, 4, 4, 40, kRed, 0.5f);
  Triangle(&points, 14, 14, 50, 14, 14, 50, kGreen, 0.5f);  // equal depth
  Triangle(&points, 24, 24, 60, 24, 24, 60, kBlue, 0.7f);   // behind
  Triangle(&points, 30, 2, 62, 2, 62, 34, kWhite, 0.3f);    // in front
  BeginScene(device);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ZFUNC, function);
  DrawScreen(device, D3DPT_TRIANGLELIST, points);
}

void DepthWrites(IDirect3DDevice9* device, bool writes) {
  std::vector<ScreenPoint> nearer, farther;
  Triangle(&nearer, 4, 4, 44, 4, 4, 44, kRed, 0.3f);
  Triangle(&farther, 20, 20, 60, 20, 20, 60, kGreen, 0.6f);
  BeginScene(device);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, writes ? TRUE : FALSE);
  DrawScreen(device, D3DPT_TRIANGLELIST, nearer);
  DrawScreen(device, D3DPT_TRIANGLELIST, farther);
}

// Two triangles whose depths cross: the line where they meet.
void DepthCrossing(IDirect3DDevice9* device) {
  std::vector<ScreenPoint> points = {
      At(4, 8, kRed, 0.2f),    At(60, 8, kRed, 0.8f),    At(32, 60, kRed, 0.5f),
      At(4, 44, kGreen, 0.8f), At(60, 44, kGreen, 0.2f), At(32, 2, kGreen, 0.5f),
  };
  BeginScene(device);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  DrawScreen(device, D3DPT_TRIANGLELIST, points);
}

// The same plane drawn twice under less-or-equal: a quad split along one
// diagonal in red, then along the other in green. Equal planes give equal
// depths, so green covers every pixel of the quad. Then a triangle whose
// depth plane meets a flat one exactly along a column, drawn after it.
void DepthCoplanar(IDirect3DDevice9* device) {
  const float x[4] = {6.3f, 57.6f, 55.2f, 4.8f}, y[4] = {5.1f, 9.7f, 58.4f, 54.9f};
  auto z = [](float px, float py) { return 0.1f + 0.011f * px + 0.0037f * py; };
  auto corner = [&](int i, DWORD colour) { return At(x[i], y[i], colour, z(x[i], y[i])); };
  std::vector<ScreenPoint> first = {corner(0, kRed), corner(1, kRed), corner(2, kRed),
                                    corner(0, kRed), corner(2, kRed), corner(3, kRed)};
  std::vector<ScreenPoint> second = {corner(0, kGreen), corner(1, kGreen), corner(3, kGreen),
                                     corner(1, kGreen), corner(2, kGreen), corner(3, kGreen)};
  BeginScene(device);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  DrawScreen(device, D3DPT_TRIANGLELIST, first);
  DrawScreen(device, D3DPT_TRIANGLELIST, second);
}

// A flat triangle at depth 0.5 and, drawn after it, one whose depth rises
// across x and is 0.5 exactly along column 32: less-or-equal lets the
// later one win on the whole column, on every row.
void DepthEqualColumn(IDirect3DDevice9* device) {
  std::vector<ScreenPoint> flat, sloped;
  Triangle(&flat, 2, 2, 62, 6, 8, 62, kRed, 0.5f);
  sloped = {At(16, 3, kGreen, 0.25f), At(48, 30, kGreen, 0.75f), At(16, 61, kGreen, 0.25f),
            At(48, 30, kGreen, 0.75f), At(48, 61, kGreen, 0.75f), At(16, 61, kGreen, 0.25f)};
  BeginScene(device);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  DrawScreen(device, D3DPT_TRIANGLELIST, flat);
  DrawScreen(device, D3DPT_TRIANGLELIST, sloped);
}

// ---------------------------------------------------------------------------
// Flat shading of strips and fans: every vertex its own colour, so each
// triangle shows which vertex it takes its colour from (i in a strip, i + 1
// in a fan), drawn directly and through indices.
constexpr DWORD kVertexColours[8] = {kRed, kGreen, kBlue, kYellow, kCyan, kMagenta, kWhite, 0xFF808080};

std::vector<ScreenPoint> StripPoints() {
  std::vector<ScreenPoint> points;
  for (int i = 0; i < 8; ++i) {
    points.push_back(At(4.0f + 8.0f * static_cast<float>(i), (i & 1) ? 54.0f : 10.0f, kVertexColours[i]));
  }
  return points;
}

std::vector<ScreenPoint> FanPoints() {
  std::vector<ScreenPoint> points = {At(32, 32, kVertexColours[0])};
  constexpr float kRim[7][2] = {{32, 2}, {58, 12}, {61, 40}, {40, 61}, {14, 58}, {3, 30}, {14, 5}};
  for (int i = 0; i < 7; ++i) points.push_back(At(kRim[i][0], kRim[i][1], kVertexColours[i + 1]));
  return points;
}

void FlatShaded(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, bool indexed) {
  const std::vector<ScreenPoint> points = type == D3DPT_TRIANGLESTRIP ? StripPoints() : FanPoints();
  BeginScene(device);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  device->SetFVF(kScreenPointLayout);
  if (!indexed) {
    DrawScreen(device, type, points);
    return;
  }
  // the vertices stored in reverse, reached through indices in the draw's order
  std::vector<ScreenPoint> stored(points.rbegin(), points.rend());
  std::vector<WORD> indices;
  for (size_t i = 0; i < points.size(); ++i) indices.push_back(static_cast<WORD>(points.size() - 1 - i));
  device->DrawIndexedPrimitiveUP(type, 0, static_cast<UINT>(stored.size()), static_cast<UINT>(points.size() - 2),
                                 indices.data(), D3DFMT_INDEX16, stored.data(), sizeof(ScreenPoint));
}

// ---------------------------------------------------------------------------
// Clear and the viewport
void ClearWhole(IDirect3DDevice9* device) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00123456, 1.0f, 0);  // alpha of an X8R8G8B8 target
  device->BeginScene();
}

void ClearRects(IDirect3DDevice9* device) {
  const D3DRECT two[2] = {{4, 4, 20, 12}, {50, -10, 80, 20}};  // the second reaches past the target
  const D3DRECT empty = {30, 40, 30, 50};
  const D3DRECT inverted = {40, 60, 35, 50};
  BeginScene(device);
  device->Clear(2, two, D3DCLEAR_TARGET, kRed, 1.0f, 0);
  device->Clear(1, &empty, D3DCLEAR_TARGET, kBlue, 1.0f, 0);
  device->Clear(1, &inverted, D3DCLEAR_TARGET, kWhite, 1.0f, 0);
}

// A depth cleared to 0 in a rectangle keeps a later triangle out of it.
void ClearDepthRect(IDirect3DDevice9* device) {
  const D3DRECT rect = {10, 10, 40, 40};
  std::vector<ScreenPoint> points;
  Triangle(&points, 0, 0, 128, 0, 0, 128, kRed, 0.5f);
  BeginScene(device);
  device->Clear(1, &rect, D3DCLEAR_ZBUFFER, 0, 0.0f, 0);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  DrawScreen(device, D3DPT_TRIANGLELIST, points);
}

const D3DVIEWPORT9 kViewport = {10, 6, 40, 30, 0.0f, 1.0f};

void ClearViewport(IDirect3DDevice9* device) {
  const D3DRECT rect = {0, 0, 20, 20};
  BeginScene(device);
  device->SetViewport(&kViewport);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0);
  device->Clear(1, &rect, D3DCLEAR_TARGET, kRed, 1.0f, 0);
}

// Clip space mapped into a viewport: the whole clip square, a triangle
// inside it and a line across it.
void ViewportMapping(IDirect3DDevice9* device) {
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  std::vector<Point3> square = {{-1, -1, 0.5f, kBlue}, {-1, 1, 0.5f, kBlue}, {1, 1, 0.5f, kBlue},
                                {-1, -1, 0.5f, kBlue}, {1, 1, 0.5f, kBlue},  {1, -1, 0.5f, kBlue}};
  std::vector<Point3> inner = {{-0.5f, -0.5f, 0.25f, kRed}, {0.5f, 0.5f, 0.25f, kRed}, {0.5f, -0.5f, 0.25f, kRed}};
  std::vector<Point3> line = {{-1.5f, 0.1f, 0.1f, kWhite}, {1.5f, -0.1f, 0.1f, kWhite}};
  BeginScene(device);
  device->SetViewport(&kViewport);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  SetTransforms(device, identity);
  DrawPoints3(device, D3DPT_TRIANGLELIST, square, 2);
  DrawPoints3(device, D3DPT_TRIANGLELIST, inner, 1);
  DrawPoints3(device, D3DPT_LINELIST, line, 1);
}

// Screen-space primitives reaching past a viewport smaller than the target.
void ViewportScreen(IDirect3DDevice9* device) {
  std::vector<ScreenPoint> points;
  Triangle(&points, 0, 0, 64, 0, 0, 64, kRed, 0.5f);
  std::vector<ScreenPoint> line = {At(2, 40, kWhite), At(62, 44, kWhite)};
  BeginScene(device);
  device->SetViewport(&kViewport);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  DrawScreen(device, D3DPT_TRIANGLELIST, points);
  DrawScreen(device, D3DPT_LINELIST, line);
}

const char* CullName(DWORD cull) {
  return cull == D3DCULL_NONE ? "cull-none" : cull == D3DCULL_CW ? "cull-cw" : "cull-ccw";
}
const char* FillName(DWORD fill) {
  return fill == D3DFILL_POINT ? "point" : fill == D3DFILL_WIREFRAME ? "wireframe" : "solid";
}

}  // namespace

void AddRasterScenes(std::vector<Scene>* scenes) {
  using std::string;
  for (const Octant& octant : kOctants) {
    for (const Start& start : kStarts) {
      for (bool last : {true, false}) {
        scenes->push_back({string("line.") + octant.name + "." + start.name + (last ? ".last-on" : ".last-off"),
                           [octant, start, last](IDirect3DDevice9* d, Report& r) {
                             OctantLines(d, octant, start.offset, last);
                             r.Pixels();
                           }});
      }
    }
  }
  for (const Octant& octant : kOctants) {
    for (const auto& [slope, minorSteps] : {std::pair<const char*, int>{"half", 8}, {"three-quarters", 12}}) {
      scenes->push_back({string("line.tie.") + slope + "." + octant.name,
                         [octant, steps = minorSteps](IDirect3DDevice9* d, Report& r) {
                           TieLines(d, octant, steps);
                           r.Pixels();
                         }});
    }
  }
  for (bool last : {true, false}) {
    scenes->push_back({string("line.strip.additive") + (last ? ".last-on" : ".last-off"),
                       [last](IDirect3DDevice9* d, Report& r) {
                         AdditiveStrips(d, last);
                         r.Pixels();
                       }});
  }
  for (bool last : {true, false}) {
    scenes->push_back({string("line.axes") + (last ? ".last-on" : ".last-off"), [last](IDirect3DDevice9* d, Report& r) {
                         AxisLines(d, last);
                         r.Pixels();
                       }});
  }
  scenes->push_back({"point.subpixel", [](IDirect3DDevice9* d, Report& r) {
                       SubpixelPoints(d);
                       r.Pixels();
                     }});
  scenes->push_back({"fill.point", [](IDirect3DDevice9* d, Report& r) {
                       FillMode(d, D3DFILL_POINT, true);
                       r.Pixels();
                     }});
  for (bool last : {true, false}) {
    scenes->push_back({string("fill.wireframe") + (last ? ".last-on" : ".last-off"),
                       [last](IDirect3DDevice9* d, Report& r) {
                         FillMode(d, D3DFILL_WIREFRAME, last);
                         r.Pixels();
                       }});
  }
  const std::pair<const char*, void (*)(IDirect3DDevice9*)> triangles[] = {
      {"triangle.top-left", TopLeftTies},
      {"triangle.slivers", Slivers},
      {"triangle.shared-quad", SharedQuad},
      {"triangle.shared-fan", SharedFan},
      {"triangle.guard-band.screen", GuardBandScreen},
      {"triangle.guard-band.clip", GuardBandClip},
      {"triangle.near-plane", [](IDirect3DDevice9* d) { DepthPlanes(d, true); }},
      {"triangle.far-plane", [](IDirect3DDevice9* d) { DepthPlanes(d, false); }},
      {"depth.less-equal", [](IDirect3DDevice9* d) { DepthOrder(d, D3DCMP_LESSEQUAL); }},
      {"depth.less", [](IDirect3DDevice9* d) { DepthOrder(d, D3DCMP_LESS); }},
      {"depth.writes-on", [](IDirect3DDevice9* d) { DepthWrites(d, true); }},
      {"depth.writes-off", [](IDirect3DDevice9* d) { DepthWrites(d, false); }},
      {"depth.crossing", DepthCrossing},
      {"depth.coplanar", DepthCoplanar},
      {"depth.equal-column", DepthEqualColumn},
      {"shade.flat.strip", [](IDirect3DDevice9* d) { FlatShaded(d, D3DPT_TRIANGLESTRIP, false); }},
      {"shade.flat.strip.indexed", [](IDirect3DDevice9* d) { FlatShaded(d, D3DPT_TRIANGLESTRIP, true); }},
      {"shade.flat.fan", [](IDirect3DDevice9* d) { FlatShaded(d, D3DPT_TRIANGLEFAN, false); }},
      {"shade.flat.fan.indexed", [](IDirect3DDevice9* d) { FlatShaded(d, D3DPT_TRIANGLEFAN, true); }},
      {"clear.whole", ClearWhole},
      {"clear.rects", ClearRects},
      {"clear.depth-rect", ClearDepthRect},
      {"clear.viewport", ClearViewport},
      {"viewport.clip-space", ViewportMapping},
      {"viewport.screen-space", ViewportScreen},
  };
  for (const auto& [name, draw] : triangles) {
    scenes->push_back({name, [draw](IDirect3DDevice9* d, Report& r) {
                         draw(d);
                         r.Pixels();
                       }});
  }
  for (DWORD cull : {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW}) {
    for (DWORD fill : {D3DFILL_SOLID, D3DFILL_WIREFRAME, D3DFILL_POINT}) {
      scenes->push_back({string("triangle.zero-area.") + CullName(cull) + "." + FillName(fill),
                         [cull, fill](IDirect3DDevice9* d, Report& r) {
                           ZeroArea(d, cull, fill);
                           r.Pixels();
                         }});
    }
  }
}

}  // namespace differential
