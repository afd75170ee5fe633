// The raster's vocabulary: what each stage hands to the next. The pipeline
// hands set-up screen vertices and snapped triangles, and one-line draws as
// they are drawn with the transform they go through; set-up
// (primitive_setup.h) turns them into triangles, lines and points fixed to
// their pixels; the command list (command_list.h) records those with clears
// and text under the state bound when they were made and bins them per
// tile; the tile raster (tile_raster.h) and the kernels (span_kernels.h)
// draw them into one tile of the target. Every type they share is here; the
// other headers hold only their functions. Outside platform/src/d3d9/ only
// bench/raster_parts.cpp includes this, through command_list.h and
// tile_raster.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "d3d9.h"
#include "d3d9/fixed_point.h"

namespace standin::device {

// ---------------------------------------------------------------------------
// Where pixels go

// The back buffer, its depth buffer and the viewport that scissors every
// primitive.
struct RenderTarget {
  uint32_t* color = nullptr;  // X8R8G8B8, `width` per row; the X byte is kept at 0xFF
  uint16_t* depth = nullptr;  // null without a depth buffer
  int width = 0;
  int height = 0;
  // scissor: the viewport in whole pixels, [left, right) x [top, bottom)
  int left = 0, top = 0, right = 0, bottom = 0;
};

// A part of the target in whole pixels, [left, right) x [top, bottom).
struct Tile {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// ---------------------------------------------------------------------------
// How pixels are written

// One factor of the blend for a source channel c and alpha a, 0..255
// standing for 0..1: base + (c & channel) + (a & alpha), negated where
// `negate` is all ones; each named factor as one such sum, made when the
// state is bound, so that no blended pixel decides which factor it has.
struct BlendFactor {
  uint32_t base = 255, channel = 0, alpha = 0, negate = 0;
};

// How a pixel that passed the raster is written; fixed for one draw.
struct PixelState {
  bool depthTest = false;    // ZENABLE with a depth buffer
  bool depthWrite = false;   // ZWRITEENABLE with a depth buffer
  DWORD depthFunc = D3DCMP_LESSEQUAL;
  bool blend = false;        // ALPHABLENDENABLE
  DWORD srcBlend = D3DBLEND_ONE;
  DWORD destBlend = D3DBLEND_ZERO;
  bool flat = false;         // SHADEMODE flat: the first vertex's colour
  bool lastPixel = true;     // LASTPIXEL: a line's last pixel is drawn
  // srcBlend and destBlend resolved (ResolveBlend, when the state is bound)
  BlendFactor source, destination;
};

// ---------------------------------------------------------------------------
// What set-up hands on

// A vertex ready for the raster: screen position in pixels, depth 0..1,
// colour channels 0..255 (alpha too). Always finite.
struct RasterVertex {
  float x, y, z;
  float r, g, b, a;
};

// Where the pipeline maps clip space onto the screen: the viewport, its
// guard band, its scissor and the planes primitives are clipped against.
struct ScreenMapping {
  float x, y, halfWidth, halfHeight, minZ, depthRange;
  // the guard band: in clip-space units, and on the screen in pixels for
  // pre-transformed vertices
  float guardX, guardY;
  float guardLeft, guardTop, guardRight, guardBottom;
  // the scissor: the viewport in whole pixels, [left, right) x [top, bottom)
  int left, top, right, bottom;
  // the planes primitives are clipped against, in outcode bit order, [0] in
  // clip space, [1] on the screen for pre-transformed vertices
  double clipPlanes[2][6][4];
};

// What an unlit one-line draw's ends go through on the drawing threads: the
// transform and the colour rules bound when it was drawn.
struct LineTransform {
  D3DMATRIX worldViewProjection;
  ScreenMapping screen;
  bool squareColor, squareAlpha;  // stage 0 squares the colour, the alpha
};

// An unlit one-line draw as its draw call hands it over: the ends'
// positions and colours as the vertices hold them (the specular colour 0
// where it is not added; a flat line's second end with its first's
// colours), transformed, clipped and set up later.
struct RawLine {
  float position[2][3];
  uint32_t diffuse[2], specular[2];
  uint32_t transform;  // in the recording's transforms
  uint32_t state;      // in the recording's states (which says LASTPIXEL)
};

// A triangle's corners snapped to 1/256 pixel, once: the pipeline culls by
// their winding and set-up starts from them.
struct SnappedTriangle {
  int32_t x[3], y[3];
  const RasterVertex* v[3];
  // twice the signed area in subpixels squared: positive when the corners
  // run clockwise on the screen (y grows down), zero when they span no area
  int64_t twiceArea;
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
  // the pixels it can touch, cut to the target; empty for a line left out
  // of the frame (a command list out of memory)
  Tile box;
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

// One point: its pixel and values.
struct PointSetup {
  int x, y;
  SpanStart start;
};

// [left, right) x [top, bottom), already cut to the target, filled with
// `color` (when `colorToo`) and `depth` (when `depthToo`).
struct ClearSetup {
  int left, top, right, bottom;
  bool colorToo, depthToo;
  uint32_t color;
  uint16_t depth;
};

// One glyph of a text run, already cut to the run's clip: its coverage,
// `width` per row, from `offset` on in the recording's coverage.
struct GlyphPlacement {
  int left, top, width, rows;
  size_t offset;
};
// A text run: glyphs [first, first + count) of the recording's, blended in
// `color` by coverage times `alpha`, one after the other.
struct TextSetup {
  uint32_t first, count;
  uint32_t color, alpha;
};

// ---------------------------------------------------------------------------
// The kernels and the state primitives are drawn with

struct DrawState;

// Fills `n` pixels from `color` and `depth` (null without a depth test) on;
// the next `room` pixels of the row, the span's own included, belong to the
// caller, so a kernel may read and write back unchanged pixels among them.
using SpanKernel = void (*)(uint32_t* color, uint16_t* depth, int n, const SpanStart& start,
                            const SpanSteps& steps, const PixelState& state, int room);
// A triangle's pixels inside one tile: its row walk with the state's span
// loop inside (triangle_walk.h).
using TriangleKernel = void (*)(const DrawState& state, const Tile& tile, const TriangleSetup& triangle);
// A line's pixels inside one tile.
using LineKernel = void (*)(const DrawState& state, const Tile& tile, const LineSetup& line);

// The kernels for one pixel state, chosen when the state changes.
struct Kernels {
  TriangleKernel triangle = nullptr;
  SpanKernel span = nullptr;  // a point's one pixel
  LineKernel line = nullptr;
};

// What primitives are drawn with: bound once when it changes, and referred
// to by every command recorded under it.
struct DrawState {
  RenderTarget target;
  PixelState pixel;
  Kernels kernels;
};

}  // namespace standin::device
