// The tile rasteriser: set-up primitives (primitive_setup.h), clears and
// text drawn into one tile of the target, with the kernels of the state
// they were recorded under (span_kernels.h). A primitive drawn tile by tile
// gives the same pixels and values as drawn whole. The types are the
// raster's (raster_types.h). Outside platform/src/d3d9/ only
// bench/raster_parts.cpp includes this, to time the raster's parts on their
// own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "d3d9/raster_types.h"

namespace standin::device {

// The part of each inside `tile`.
inline void RasterTriangle(const DrawState& state, const Tile& tile, const TriangleSetup& triangle) {
  state.kernels.triangle(state, tile, triangle);
}
inline void RasterLine(const DrawState& state, const Tile& tile, const LineSetup& line) {
  state.kernels.line(state, tile, line);
}
void RasterPoint(const DrawState& state, const Tile& tile, const PointSetup& point);
void RasterClear(const RenderTarget& target, const Tile& tile, const ClearSetup& clear);
// Text's glyph pixels (those of some coverage) lie at depth 0 and go
// through the state's depth test and write; the state's blend is not the
// text's, which blends by coverage alone.
void RasterText(const DrawState& state, const Tile& tile, const TextSetup& text, const GlyphPlacement* glyphs,
                const uint8_t* coverage);

// `n` copies of `value` from `out` on, at the speed of memset.
template <class T>
void Fill(T* out, size_t n, T value);

}  // namespace standin::device
