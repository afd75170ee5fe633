// The raster's first stage: each triangle, line and point is set up once,
// when it is drawn, into numbers that fix every pixel it covers and every
// value it writes there, whichever tile later draws it (tile_raster.*).
// Nothing outside platform/src/d3d9/ includes this.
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

// A linear attribute over a triangle, taken relative to its first corner so
// that large screen coordinates cost no precision; px and py in pixels.
struct Plane {
  float a0, x0, y0, dx, dy;
};

// A triangle ready to be walked over any tile: corners in 1/256 pixel sorted
// top to bottom, the rows and columns it can cover, the planes of depth, red,
// green, blue and alpha and their fixed-point steps per pixel.
struct TriangleSetup {
  int32_t x[3], y[3];  // top, middle, bottom corner
  bool midOnLeft;
  bool staysInRange;   // no span can step out of its value range
  int rowBegin, rowEnd, midRow;
  int columnBegin, columnEnd;  // a bound on the columns covered
  Plane plane[5];
  int32_t step[5];
};

// A line ready to be walked over any tile: `count` pixels from `first` on
// the major axis in steps of `step`, the minor coordinate in 32.32 fixed
// point; the last pixel is drawn.
struct LineSetup {
  bool xMajor;
  int first, step, count;
  int64_t minor, minorStep;
  SpanValues values;
};

// One point: its pixel and values.
struct PointSetup {
  int x, y;
  SpanValues values;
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
