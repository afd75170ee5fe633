// The tile rasteriser: each set-up primitive drawn into one tile of the
// colour and depth buffers, and clears and text. A walk over a tile
// computes exactly what the walk over the whole viewport computes at the
// tile's pixels, a kernel writes only inside its tile, and tiles do not
// overlap, so no two threads touch the same pixel. Each pixel thus sees the
// same writes in the same order, and the picture cannot depend on the
// thread count, the tile size or which thread drew what.
//
// Triangles: walked by the state's triangle kernel, its row walk
// (triangle_walk.h) with the state's span loop inside (span_kernels.h).
// Lines: walked by the state's line kernel (span_kernels.cpp).
// Points: the one pixel through the state's span kernel.
// Clears: whole rows in one run, with stores as fast as memset's.
// Text: each glyph's rows inside the tile through the text kernel, glyph by
// glyph in the run's order; with a depth test, its pixels at depth 0.
//
// Every loop is bounded by the target: rows and spans are cut to the scissor
// (the viewport) and the tile before they are walked.
// Depends on: the raster's types (raster_types.h), the kernels
// (span_kernels.h), the wide-path switches (wide_paths.h).
#include "d3d9/tile_raster.h"

#include <algorithm>
#include <cstring>

#include "d3d9/span_kernels.h"

namespace standin::device {

// ---------------------------------------------------------------------------
// Points and clears

void RasterPoint(const DrawState& state, const Tile& tile, const PointSetup& p) {
  const RenderTarget& target = state.target;
  if (p.x < tile.left || p.x >= tile.right || p.y < tile.top || p.y >= tile.bottom) return;
  const size_t offset = static_cast<size_t>(p.y) * target.width + static_cast<size_t>(p.x);
  // one pixel: no step is taken
  static const SpanSteps kNone = {1, {0, 0}, {}, {}, {}, {}, {0, 0}};
  state.kernels.span(target.color + offset, target.depth ? target.depth + offset : nullptr, 1, p.start, kNone,
                     state.pixel, 1);
}


namespace {

// whether all bytes of `value` are alike
template <class T>
bool ByteUniform(T value) {
  const unsigned char low = static_cast<unsigned char>(value & 0xFF);
  for (size_t i = 1; i < sizeof(T); ++i) {
    if (static_cast<unsigned char>((value >> (8 * i)) & 0xFF) != low) return false;
  }
  return true;
}

// string stores are what the C library's memset uses for large fills; the
// sanitizers see no store made in assembly, so their builds keep the loop
#if defined(STANDIN_SSE2_PATHS) && defined(__GNUC__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#if defined(__has_feature)
#if !__has_feature(address_sanitizer) && !__has_feature(thread_sanitizer) && !__has_feature(memory_sanitizer)
#define STANDIN_STRING_STORES 1
#endif
#else
#define STANDIN_STRING_STORES 1
#endif
#endif

}  // namespace

template <class T>
void Fill(T* out, size_t n, T value) {
  static_assert(sizeof(T) == 2 || sizeof(T) == 4);
  // a value of like bytes (black, white, the far depth) is memset's own case
  if (ByteUniform(value)) {
    std::memset(out, static_cast<unsigned char>(value & 0xFF), n * sizeof(T));
    return;
  }
#if defined(STANDIN_STRING_STORES)
  // up to eight-byte alignment one by one, then eight bytes a store
  while (n > 0 && (reinterpret_cast<uintptr_t>(out) & 7) != 0) *out++ = value, --n;
  uint64_t pattern = value;
  for (size_t bits = 8 * sizeof(T); bits < 64; bits *= 2) pattern |= pattern << bits;
  size_t words = n * sizeof(T) / 8;
  const size_t rest = n - words * (8 / sizeof(T));
  asm volatile("rep stosq" : "+D"(out), "+c"(words) : "a"(pattern) : "memory");
  n = rest;
#endif
  for (size_t i = 0; i < n; ++i) out[i] = value;
}

template void Fill<uint32_t>(uint32_t*, size_t, uint32_t);
template void Fill<uint16_t>(uint16_t*, size_t, uint16_t);

void RasterClear(const RenderTarget& target, const Tile& tile, const ClearSetup& k) {
  const int left = std::max(k.left, tile.left), right = std::min(k.right, tile.right);
  const int top = std::max(k.top, tile.top), bottom = std::min(k.bottom, tile.bottom);
  if (left >= right || top >= bottom) return;
  if (left == 0 && right == target.width) {
    // whole rows: one run
    const size_t start = static_cast<size_t>(top) * target.width;
    const size_t pixels = static_cast<size_t>(bottom - top) * target.width;
    if (k.colorToo) Fill(target.color + start, pixels, k.color);
    if (k.depthToo) Fill(target.depth + start, pixels, k.depth);
    return;
  }
  const size_t n = static_cast<size_t>(right - left);
  for (int y = top; y < bottom; ++y) {
    const size_t row = static_cast<size_t>(y) * target.width + static_cast<size_t>(left);
    if (k.colorToo) Fill(target.color + row, n, k.color);
    if (k.depthToo) Fill(target.depth + row, n, k.depth);
  }
}

void RasterText(const DrawState& state, const Tile& tile, const TextSetup& text, const GlyphPlacement* glyphs,
                const uint8_t* coverage) {
  const RenderTarget& target = state.target;
  // without a depth test the glyphs blend straight in (the viewer's text)
  const bool depth = target.depth != nullptr && state.pixel.depthTest;
  for (uint32_t g = text.first; g < text.first + text.count; ++g) {
    const GlyphPlacement& p = glyphs[g];
    const int left = std::max(p.left, tile.left), right = std::min(p.left + p.width, tile.right);
    const int top = std::max(p.top, tile.top), bottom = std::min(p.top + p.rows, tile.bottom);
    for (int y = top; y < bottom; ++y) {
      const uint8_t* in = coverage + p.offset + static_cast<size_t>(y - p.top) * p.width + (left - p.left);
      const size_t row = static_cast<size_t>(y) * target.width + static_cast<size_t>(left);
      if (depth) {
        BlendCoverageAtDepth(target.color + row, target.depth + row, in, right - left, text.color, text.alpha,
                             state.pixel);
      } else {
        BlendCoverage(target.color + row, in, right - left, text.color, text.alpha);
      }
    }
  }
}

}  // namespace standin::device
