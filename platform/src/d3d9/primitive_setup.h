// The raster's first stage: each triangle, line and point is set up once,
// when it is drawn, into numbers that fix every pixel it covers and every
// value it writes there, whichever tile later draws it (tile_raster.*).
// Outside platform/src/d3d9/ only bench/raster_parts.cpp includes this,
// through command_list.h.
#pragma once

#include <cstdint>

#include "d3d9/fixed_point.h"

namespace standin::device {

// Where pixels go: the back buffer, its depth buffer and the viewport that
// scissors every primitive.
struct RenderTarget {
  uint32_t* color = nullptr;  // X8R8G8B8, `width` per row; the X byte is kept at 0xFF
  uint16_t* depth = nullptr;  // null without a depth buffer
  int width = 0;
  int height = 0;
  // scissor: the viewport in whole pixels, [left, right) x [top, bottom)
  int left = 0, top = 0, right = 0, bottom = 0;
};

// A vertex ready for the raster: screen position in pixels, depth 0..1,
// colour channels 0..255 (alpha too). Always finite.
struct RasterVertex {
  float x, y, z;
  float r, g, b, a;
};

// A triangle ready to be walked over any tile: corners in 1/256 pixel sorted
// top to bottom, the rows and columns it can cover; its depth plane exactly
// (at subpixel (x, y) the depth is z0 + (a (x - x[0]) + b (y - y[0])) / den
// in 1/256 of a unit, den = steps.den, and at a pixel the floor of that at
// its centre), and its colour planes in 16.16 from the first pixel it can
// cover, (columnBegin, rowBegin).
struct TriangleSetup {
  int32_t x[3], y[3];  // top, middle, bottom corner
  bool midOnLeft;
  int rowBegin, rowEnd, midRow;
  int columnBegin, columnEnd;  // a bound on the columns covered
  int64_t z0, a, b;
  double inverseDen;  // 1 / steps.den, for estimates that are then made exact
  ExactDepth dzRow;   // the depth's step per row
  uint32_t c0[4];     // red, green, blue, alpha at (columnBegin, rowBegin)
  uint32_t dcRow[4];  // their steps per row
  SpanSteps steps;    // and per pixel along a row
};

// A line ready to be walked over any tile: `count` pixels from `first` on
// the major axis in steps of `step`. The minor coordinate of pixel k is
// exactly ceil(n_k / den), n_k = minorQ * den - minorR + k * numStep
// (0 <= minorR < den, |numStep| <= den), stepped as an edge is; the minor
// pixels [minorLow, minorHigh) bound it.
struct LineSetup {
  bool xMajor;
  int first, step, count;
  int minorLow, minorHigh;
  int64_t minorQ, minorR, den, numStep;
  int64_t stepQ, stepR;  // numStep = stepQ * den + stepR, 0 <= stepR < den
  SpanValues values;
  struct {
    int left, top, right, bottom;
  } box;  // the pixels it can touch, cut to the target (made by the command list)
};

// The minor coordinate of a line's pixel k, exactly: ceil(n_k / den) and
// that times den less n_k.
struct LineMinor {
  int64_t q, r;
};
inline LineMinor MinorAt(const LineSetup& l, int k) {
  if (k == 0) return {l.minorQ, l.minorR};
  const int64_t n = l.minorQ * l.den - l.minorR + int64_t{k} * l.numStep;
  const int64_t q = CeilDiv(n, l.den);
  return {q, q * l.den - n};
}
// To the next pixel's minor coordinate.
inline void NextMinor(const LineSetup& l, LineMinor& m) {
  // without a branch: the pattern of a line's steps is what a predictor misses
  m.q += l.stepQ;
  m.r -= l.stepR;
  const int64_t borrow = m.r >> 63;  // -1 when r went below 0
  m.r += l.den & borrow;
  m.q -= borrow;
}

// One point: its pixel and values.
struct PointSetup {
  int x, y;
  SpanStart start;
};

// Twice the signed area of the corners as the raster snaps them, in
// subpixels squared: positive when they run clockwise on the screen (y grows
// down), zero when they span no area.
int64_t SnappedWinding(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2);

// False when the primitive covers no pixel of the target's viewport. A line
// draws its last pixel when `lastPixel` is set, and steps alpha only when
// `blend` is (nothing else reads it).
bool SetUpTriangle(const RenderTarget& target, const RasterVertex& v0, const RasterVertex& v1,
                   const RasterVertex& v2, TriangleSetup* triangle);
bool SetUpLine(const RenderTarget& target, bool lastPixel, bool blend, const RasterVertex& v0,
               const RasterVertex& v1, LineSetup* line);
bool SetUpPoint(const RenderTarget& target, const RasterVertex& v, PointSetup* point);

}  // namespace standin::device
