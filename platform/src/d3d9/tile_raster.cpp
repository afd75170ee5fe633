// The tile rasteriser: each set-up primitive walked over one tile of the
// colour and depth buffers, and clears. A walk over a tile computes exactly
// what the walk over the whole viewport computes at the tile's pixels:
// - edges are exact integer steps, started exactly at any row;
// - a triangle's depth is exact (a quotient and a remainder), its colours
//   integers wrapping in 32 bits, both linear in the pixel: any path of
//   steps to a pixel, from any tile's first row or column, gives the same
//   value there;
// - a kernel writes only inside its tile (its `room`), and tiles do not
//   overlap, so no two threads touch the same pixel.
// Each pixel thus sees the same writes in the same order, and the picture
// cannot depend on the thread count, the tile size or which thread drew what.
//
// Triangles: rows walked by one row iterator with exact integer edge steps
// (a Bresenham-style quotient and remainder per edge), so pixel centres at
// integer coordinates follow the top-left rule exactly and two triangles
// sharing an edge cover each pixel of it once. Colour and depth are
// interpolated linearly in screen space (Gouraud; no perspective correction,
// a choice): the depth at each row's first pixel stepped exactly down the
// left edge, the colours from their planes, no floating point per row; each
// span goes to the state's span kernel (span_kernels.h).
// Lines: walked by the state's line kernel (span_kernels.cpp).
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
// Triangles
namespace {

// Walks one edge from its upper to its lower corner: for each row, the first
// pixel whose centre is at or right of the edge, exactly (x = ceil(edge x)).
struct EdgeWalker {
  int64_t q;     // ceil(numerator / den) for the current row
  int64_t r;     // numerator = q * den - r, 0 <= r < den
  int64_t den;   // (yb - ya) * kSubpixel
  int64_t stepQ, stepR;

  void Start(int32_t xa, int32_t ya, int32_t xb, int32_t yb, int row) {
    const int64_t dy = int64_t{yb} - ya;
    den = dy * kSubpixel;
    // the edge's x at the row, in subpixels, times dy
    const int64_t numerator = int64_t{xa} * dy + (int64_t{row} * kSubpixel - ya) * (int64_t{xb} - xa);
    q = CeilDiv(numerator, den);
    r = q * den - numerator;
    const int64_t step = int64_t{kSubpixel} * (int64_t{xb} - xa);
    stepQ = FloorDiv(step, den);
    stepR = step - stepQ * den;
  }
  // To the next row; returns by how many pixels more than stepQ the edge's
  // pixel moved on (0 or 1).
  int64_t Next() {
    // without a branch: the carry pattern of an edge is what a predictor misses
    q += stepQ;
    r -= stepR;
    const int64_t borrow = r >> 63;  // -1 when r went below 0
    r += den & borrow;
    q -= borrow;
    return -borrow;
  }
};

// The triangle's depth at pixel (px, py), exactly.
ExactDepth DepthAt(const TriangleSetup& t, int64_t px, int64_t py) {
  const __int128 n = static_cast<__int128>(t.z0) * t.steps.den +
                     static_cast<__int128>(t.a) * (px * kSubpixel - t.x[0]) +
                     static_cast<__int128>(t.b) * (py * kSubpixel - t.y[0]);
  return DivideExactly(n, t.steps.den, t.inverseDen);
}

// `z` moved on by `count` >= 0 steps of `s`, exactly.
ExactDepth DepthAhead(const TriangleSetup& t, ExactDepth z, const ExactDepth& s, int64_t count) {
  const ExactDepth extra = DivideExactly(static_cast<__int128>(s.r) * count + z.r, t.steps.den, t.inverseDen);
  z.q += static_cast<uint32_t>(static_cast<uint64_t>(count) * s.q) + extra.q;
  z.r = extra.r;
  return z;
}

// The colours at pixel (px, py) in 16.16, wrapping in 32 bits.
void ColoursAt(const TriangleSetup& t, int64_t px, int64_t py, uint32_t* c) {
  const uint32_t kx = static_cast<uint32_t>(px - t.columnBegin), ky = static_cast<uint32_t>(py - t.rowBegin);
  for (int k = 0; k < 4; ++k) c[k] = t.c0[k] + kx * t.steps.dc[k] + ky * t.dcRow[k];
}

// The left edge of the rows being walked and the values at its pixel:
// depth exactly, stepped row to row by one of two exact steps as the edge's
// pixel moves on by stepQ or by one more.
struct LeftEdge {
  EdgeWalker* edge;
  ExactDepth z;
  ExactDepth step[2];

  void Start(const TriangleSetup& t, EdgeWalker* e, int row) {
    edge = e;
    z = DepthAt(t, e->q, row);
    if (e->stepQ >= 0) {
      step[0] = DepthAhead(t, t.dzRow, t.steps.dz, e->stepQ);
    } else {
      // a step left: the row's step less that many pixel steps, which is
      // the row's step plus (stepQ) times the negated pixel step
      const ExactDepth back = DepthAhead(t, {0, 0}, t.steps.dz, -e->stepQ);
      // -back = {-back.q - (back.r != 0), den - back.r or 0}
      const ExactDepth negated = {static_cast<uint32_t>(0u - back.q - (back.r != 0 ? 1u : 0u)),
                                  back.r != 0 ? t.steps.den - back.r : 0};
      step[0] = t.dzRow;
      Step(step[0], negated, t.steps.den);
    }
    step[1] = step[0];
    Step(step[1], t.steps.dz, t.steps.den);
  }
  void Next(const TriangleSetup& t) {
    const int64_t more = edge->Next();
    Step(z, step[more], t.steps.den);
  }
};

}  // namespace

void RasterTriangle(const DrawState& state, const Tile& tile, const TriangleSetup& t) {
  const RenderTarget& target = state.target;
  const PixelState& st = state.pixel;
  const SpanKernel kernel = state.kernels.span;
  const int rowBegin = std::max(t.rowBegin, tile.top), rowEnd = std::min(t.rowEnd, tile.bottom);
  if (rowBegin >= rowEnd) return;
  const bool hasDepth = target.depth != nullptr;
  const int low = std::max(target.left, tile.left), high = std::min(target.right, tile.right);
  EdgeWalker longEdge, shortEdge;
  longEdge.Start(t.x[0], t.y[0], t.x[2], t.y[2], rowBegin);
  bool lowerHalf = rowBegin >= t.midRow;
  if (!lowerHalf) {
    shortEdge.Start(t.x[0], t.y[0], t.x[1], t.y[1], rowBegin);
  } else {
    shortEdge.Start(t.x[1], t.y[1], t.x[2], t.y[2], rowBegin);
  }
  EdgeWalker* left = t.midOnLeft ? &shortEdge : &longEdge;
  EdgeWalker* right = t.midOnLeft ? &longEdge : &shortEdge;
  LeftEdge edge;
  edge.Start(t, left, rowBegin);
  uint32_t c[4];
  ColoursAt(t, 0, rowBegin, c);  // at column 0, wrapping
  for (int row = rowBegin; row < rowEnd; ++row) {
    if (!lowerHalf && row >= t.midRow) {
      lowerHalf = true;
      shortEdge.Start(t.x[1], t.y[1], t.x[2], t.y[2], row);
      if (t.midOnLeft) edge.Start(t, left, row);
    }
    const int64_t xl = std::max<int64_t>(left->q, low), xr = std::min<int64_t>(right->q, high);
    if (xl < xr) {
      SpanStart s;
      if (xl == left->q) {
        // field by field: the edge's depth was just stored so, and one wide
        // load of both would wait for the stores to reach the cache
        s.z.q = edge.z.q;
        s.z.r = edge.z.r;
      } else {
        s.z = DepthAhead(t, edge.z, t.steps.dz, xl - left->q);
      }
      const uint32_t kx = static_cast<uint32_t>(xl);
      for (int j = 0; j < 4; ++j) s.c[j] = c[j] + kx * t.steps.dc[j];
      const size_t offset = static_cast<size_t>(row) * target.width + static_cast<size_t>(xl);
      kernel(target.color + offset, hasDepth ? target.depth + offset : nullptr, static_cast<int>(xr - xl), s,
             t.steps, st, tile.right - static_cast<int>(xl));
    }
    edge.Next(t);
    right->Next();
    for (int j = 0; j < 4; ++j) c[j] += t.dcRow[j];
  }
}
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
