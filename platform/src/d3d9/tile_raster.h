// The tile rasteriser: set-up primitives (primitive_setup.h) and clears
// drawn into one tile of the target, with the kernels of the state they were
// recorded under. A primitive drawn tile by tile gives the same pixels and
// values as drawn whole. Outside platform/src/d3d9/ only
// bench/raster_parts.cpp includes this, through command_list.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "d3d9/primitive_setup.h"
#include "d3d9/span_kernels.h"

namespace standin::device {

// A part of the target in whole pixels, [left, right) x [top, bottom).
struct Tile {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct DrawState;
using LineKernel = void (*)(const DrawState& state, const Tile& tile, const LineSetup& line);

// The kernels for one pixel state, chosen when the state changes.
struct Kernels {
  SpanKernel span = nullptr;
  LineKernel line = nullptr;
};
Kernels PickKernels(const PixelState& state, bool hasDepth);

// What primitives are drawn with: bound once when it changes, and referred
// to by every command recorded under it.
struct DrawState {
  RenderTarget target;
  PixelState pixel;
  Kernels kernels;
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

// The part of each inside `tile`.
void DrawTriangle(const DrawState& state, const Tile& tile, const TriangleSetup& triangle);
inline void DrawLine(const DrawState& state, const Tile& tile, const LineSetup& line) {
  state.kernels.line(state, tile, line);
}
void DrawPoint(const DrawState& state, const Tile& tile, const PointSetup& point);
void DrawClear(const RenderTarget& target, const Tile& tile, const ClearSetup& clear);
// Text's glyph pixels (those of some coverage) lie at depth 0 and go
// through the state's depth test and write; the state's blend is not the
// text's, which blends by coverage alone.
void DrawText(const DrawState& state, const Tile& tile, const TextSetup& text, const GlyphPlacement* glyphs,
              const uint8_t* coverage);

// `n` copies of `value` from `out` on, at the speed of memset.
template <class T>
void Fill(T* out, size_t n, T value);

}  // namespace standin::device
