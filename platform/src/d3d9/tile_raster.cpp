// The tile rasteriser: each set-up primitive walked over one tile of the
// colour and depth buffers, and clears. A walk over a tile computes exactly
// what the walk over the whole viewport computes at the tile's pixels:
// - edges are exact integer steps, started exactly at any row;
// - row values are summed in float row by row from the same first row (the
//   viewport's), whatever row the tile starts at;
// - along a span the value at pixel i is start + i * step in 32-bit wrapping
//   arithmetic, so cutting a span at a tile's side changes nothing;
// - a span's set-up (its length, whether it stays in range) is the viewport's
//   span's, never the tile's part of it;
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
// a choice), in fixed point along each span, and each span goes to the
// state's span kernel (span_kernels.h).
// Lines: the set-up's pixels one per step of the major axis, those inside
// the tile written by a walker made per pixel state.
// Clears: whole rows in one run, with stores as fast as memset's.
// Text: each glyph's rows inside the tile through the text kernel, glyph by
// glyph in the run's order.
//
// Every loop is bounded by the target: rows and spans are cut to the scissor
// (the viewport) and the tile before they are walked.
// Depends on: the set-up (primitive_setup.h), the kernels and the per-pixel
// writes (span_kernels.h), the wide-path switches (wide_paths.h).
#include "d3d9/tile_raster.h"

#include <algorithm>
#include <cstring>

namespace standin::device {

// ---------------------------------------------------------------------------
// Lines
namespace {

// The part of a line's major range inside [low, high): pixels [*from, *to).
inline void LineRange(const LineSetup& l, int low, int high, int* from, int* to) {
  if (l.step > 0) {
    *from = std::max(0, low - l.first);
    *to = std::min(l.count, high - l.first);
  } else {
    *from = std::max(0, l.first - (high - 1));
    *to = std::min(l.count, l.first - low + 1);
  }
}

// A line's pixels inside the tile; pixels off the target's minor range skipped.
template <DepthMode kDepth, bool kWrite, bool kBlend>
void WalkLine(const DrawState& state, const Tile& tile, const LineSetup& l) {
  const RenderTarget& target = state.target;
  const PixelState& st = state.pixel;
  const int majorLow = l.xMajor ? tile.left : tile.top, majorHigh = l.xMajor ? tile.right : tile.bottom;
  const int minorLow = l.xMajor ? std::max(target.top, tile.top) : std::max(target.left, tile.left);
  const int minorHigh = l.xMajor ? std::min(target.bottom, tile.bottom) : std::min(target.right, tile.right);
  int from, to;
  LineRange(l, majorLow, majorHigh, &from, &to);
  if (from >= to) return;
  SpanValues s = AheadBy(l.values, from);
  int64_t minor = l.minor + l.minorStep * from;
  int major = l.first + l.step * from;
  for (int k = from; k < to; ++k) {
    const int m = static_cast<int>(minor >> 32);
    if (m >= minorLow && m < minorHigh) {
      const size_t offset = l.xMajor ? static_cast<size_t>(m) * target.width + static_cast<size_t>(major)
                                     : static_cast<size_t>(major) * target.width + static_cast<size_t>(m);
      WritePixel<kDepth, kWrite, kBlend>(target.color + offset,
                                         kDepth == DepthMode::Off ? nullptr : target.depth + offset, s, st);
    }
    Advance(s);
    minor += l.minorStep;
    major += l.step;
  }
}

// The common state's line: the same pixels and values as WalkLine, both
// axes in one loop by their strides in the buffers, so that which axis a line
// runs along (as good as random from line to line) costs no mispredicted call.
template <bool kOneColour>
void WalkLineOpaque(const RenderTarget& target, const Tile& tile, const LineSetup& l, int from, int to) {
  const int minorLow = l.xMajor ? std::max(target.top, tile.top) : std::max(target.left, tile.left);
  const int minorHigh = l.xMajor ? std::min(target.bottom, tile.bottom) : std::min(target.right, tile.right);
  const unsigned low = static_cast<unsigned>(minorLow);
  const unsigned size = static_cast<unsigned>(minorHigh - minorLow);
  const size_t width = static_cast<size_t>(target.width);
  const size_t majorStride = l.xMajor ? 1 : width, minorStride = l.xMajor ? width : 1;
  const SpanValues s = AheadBy(l.values, from);
  uint32_t z = static_cast<uint32_t>(s.z), r = static_cast<uint32_t>(s.r);
  uint32_t g = static_cast<uint32_t>(s.g), b = static_cast<uint32_t>(s.b);
  const uint32_t dz = static_cast<uint32_t>(s.dz), dr = static_cast<uint32_t>(s.dr);
  const uint32_t dg = static_cast<uint32_t>(s.dg), db = static_cast<uint32_t>(s.db);
  int64_t minor = l.minor + l.minorStep * from;
  int major = l.first + l.step * from;
  for (int k = from; k < to; ++k) {
    const int m = static_cast<int>(minor >> 32);
    if (static_cast<unsigned>(m) - low < size) {
      const size_t offset = static_cast<size_t>(m) * minorStride + static_cast<size_t>(major) * majorStride;
      const uint16_t z16 = static_cast<uint16_t>(z >> kDepthShift);
      if (z16 <= target.depth[offset]) {
        target.depth[offset] = z16;
        target.color[offset] = Opaque(r, g, b);
      }
    }
    z += dz;
    // a line of one colour (the usual kind) keeps it without stepping
    if constexpr (!kOneColour) r += dr, g += dg, b += db;
    minor += l.minorStep;
    major += l.step;
  }
}

void WalkLineOpaqueAny(const DrawState& state, const Tile& tile, const LineSetup& l) {
  const RenderTarget& target = state.target;
  int from, to;
  LineRange(l, l.xMajor ? tile.left : tile.top, l.xMajor ? tile.right : tile.bottom, &from, &to);
  if (from >= to) return;
  if (l.values.dr == 0 && l.values.dg == 0 && l.values.db == 0) {
    WalkLineOpaque<true>(target, tile, l, from, to);
  } else {
    WalkLineOpaque<false>(target, tile, l, from, to);
  }
}

template <DepthMode kDepth, bool kWrite>
LineKernel PlainBlend(bool blend) {
  return blend ? &WalkLine<kDepth, kWrite, true> : &WalkLine<kDepth, kWrite, false>;
}

LineKernel PickLineKernel(const PixelState& st, bool hasDepth) {
  if (!hasDepth || !st.depthTest) return PlainBlend<DepthMode::Off, false>(st.blend);
  if (st.depthFunc == D3DCMP_LESSEQUAL) {
    if (st.depthWrite && !st.blend) return &WalkLineOpaqueAny;
    return st.depthWrite ? PlainBlend<DepthMode::LessEqual, true>(st.blend)
                         : PlainBlend<DepthMode::LessEqual, false>(st.blend);
  }
  return st.depthWrite ? PlainBlend<DepthMode::Any, true>(st.blend) : PlainBlend<DepthMode::Any, false>(st.blend);
}

}  // namespace

Kernels PickKernels(const PixelState& state, bool hasDepth) {
  return {PickSpanKernel(state, hasDepth), PickLineKernel(state, hasDepth)};
}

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
  void Next() {
    // without a branch: the carry pattern of an edge is what a predictor misses
    q += stepQ;
    r -= stepR;
    const int64_t borrow = r >> 63;  // -1 when r went below 0
    r += den & borrow;
    q -= borrow;
  }
};

// One row's span: [left, right) on the viewport, the values at `left`.
struct RowSpan {
  int left, right;
  SpanValues values;
};

// The one row iterator: the edges, and each row's span with the values at
// its left end and the steps along it, from any first row on.
class Rows {
 public:
  Rows(const RenderTarget& target, const TriangleSetup& t, int firstRow) : target_(target), t_(t) {
    longEdge_.Start(t.x[0], t.y[0], t.x[2], t.y[2], firstRow);
    lowerHalf_ = firstRow >= t.midRow;
    if (!lowerHalf_) {
      shortEdge_.Start(t.x[0], t.y[0], t.x[1], t.y[1], firstRow);
    } else {
      shortEdge_.Start(t.x[1], t.y[1], t.x[2], t.y[2], firstRow);
    }
    // the row values are sums from the triangle's first row, row by row
    for (int k = 0; k < 5; ++k) {
      rowValue_[k] = t.plane[k].a0 + t.plane[k].dy * (static_cast<float>(t.rowBegin) - t.plane[k].y0);
      dy_[k] = t.plane[k].dy;
      dx_[k] = t.plane[k].dx;
    }
    for (int row = t.rowBegin; row < firstRow; ++row) {
      for (int k = 0; k < 5; ++k) rowValue_[k] += dy_[k];
    }
  }

  // The span of `row` where it meets [low, high), false when the two do not
  // meet; rows go top to bottom, each followed by Next().
  bool Span(int row, int low, int high, RowSpan* span) {
    if (!lowerHalf_ && row >= t_.midRow) {
      lowerHalf_ = true;
      shortEdge_.Start(t_.x[1], t_.y[1], t_.x[2], t_.y[2], row);
    }
    const int64_t xl = std::max<int64_t>(t_.midOnLeft ? shortEdge_.q : longEdge_.q, target_.left);
    const int64_t xr = std::min<int64_t>(t_.midOnLeft ? longEdge_.q : shortEdge_.q, target_.right);
    if (xl >= xr || xl >= high || xr <= low) return false;
    const int n = static_cast<int>(xr - xl);
    const float fx = static_cast<float>(xl) - t_.plane[0].x0;
    int32_t start[5], delta[5];
    ValuesAt(fx, start);
    for (int k = 0; k < 5; ++k) delta[k] = t_.step[k];
    if (!t_.staysInRange) {
      // starts are clamped half a unit inside the range, so only a real
      // overshoot at the far end, not rounding, leaves it
      bool inRange = true;
      for (int k = 0; k < 5; ++k) {
        const int64_t end = int64_t{start[k]} + int64_t{delta[k]} * (n - 1);
        inRange = inRange && end >= 0 && end < kLimit[k];
      }
      if (!inRange) {
        // a sliver's steep gradients would carry the span out of range: step
        // between the clamped values at both ends instead
        int32_t end[5];
        ValuesAt(static_cast<float>(xr - 1) - t_.plane[0].x0, end);
        for (int k = 0; k < 5; ++k) delta[k] = StepQuotient(int64_t{end[k]} - start[k], n - 1);
      }
    }
    span->left = static_cast<int>(xl);
    span->right = static_cast<int>(xr);
    span->values = {start[0], delta[0], start[1], delta[1], start[2], delta[2], start[3], delta[3], start[4], delta[4]};
    return true;
  }

  void Next() {
#if defined(STANDIN_SSE2_PATHS)
    _mm_storeu_ps(rowValue_, _mm_add_ps(_mm_loadu_ps(rowValue_), _mm_loadu_ps(dy_)));
    rowValue_[4] += dy_[4];
#else
    for (int k = 0; k < 5; ++k) rowValue_[k] += dy_[k];
#endif
    longEdge_.Next();
    shortEdge_.Next();
  }

 private:
  // The fixed-point values `fx` pixels right of the planes' origin on the
  // current row; depth, red, green and blue side by side where SSE2 is (the
  // same operations lane by lane, so the same bits).
  STANDIN_FORCE_INLINE void ValuesAt(float fx, int32_t* out) const {
#if defined(STANDIN_SSE2_PATHS)
    // max then min: a NaN lane becomes `low`, as ToFixed does
    const __m128 low = _mm_setr_ps(kDepthLow, kColorLow, kColorLow, kColorLow);
    const __m128 high = _mm_setr_ps(kDepthHigh, kColorHigh, kColorHigh, kColorHigh);
    const __m128 scale = _mm_setr_ps(1 << kDepthShift, 1 << kColorShift, 1 << kColorShift, 1 << kColorShift);
    const __m128 v = _mm_add_ps(_mm_loadu_ps(rowValue_), _mm_mul_ps(_mm_loadu_ps(dx_), _mm_set1_ps(fx)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_cvttps_epi32(_mm_mul_ps(_mm_min_ps(_mm_max_ps(v, low), high), scale)));
    out[4] = ToFixed(rowValue_[4] + dx_[4] * fx, kLow[4], kHigh[4], kShift[4]);
#else
    for (int k = 0; k < 5; ++k) out[k] = ToFixed(rowValue_[k] + dx_[k] * fx, kLow[k], kHigh[k], kShift[k]);
#endif
  }

  const RenderTarget& target_;
  const TriangleSetup& t_;
  EdgeWalker longEdge_, shortEdge_;
  bool lowerHalf_;
  float rowValue_[5], dx_[5], dy_[5];
};

}  // namespace

void DrawTriangle(const DrawState& state, const Tile& tile, const TriangleSetup& t) {
  const RenderTarget& target = state.target;
  const PixelState& st = state.pixel;
  const SpanKernel kernel = state.kernels.span;
  const int rowBegin = std::max(t.rowBegin, tile.top), rowEnd = std::min(t.rowEnd, tile.bottom);
  if (rowBegin >= rowEnd) return;
  Rows rows(target, t, rowBegin);
  const bool hasDepth = target.depth != nullptr;
  // each row's span is set up before the row above it is filled: the two are
  // independent, and the processor overlaps the set-up's long chain of
  // dependent steps with the fill
  RowSpan spans[2];
  bool ready = rows.Span(rowBegin, tile.left, tile.right, &spans[0]);
  rows.Next();
  for (int row = rowBegin; row < rowEnd; ++row) {
    const RowSpan& span = spans[(row - rowBegin) & 1];
    const bool here = ready;
    ready = row + 1 < rowEnd && rows.Span(row + 1, tile.left, tile.right, &spans[(row + 1 - rowBegin) & 1]);
    rows.Next();
    if (here) {
      const int left = std::max(span.left, tile.left), right = std::min(span.right, tile.right);
      const size_t offset = static_cast<size_t>(row) * target.width + static_cast<size_t>(left);
      kernel(target.color + offset, hasDepth ? target.depth + offset : nullptr, right - left,
             left == span.left ? span.values : AheadBy(span.values, left - span.left), st, tile.right - left);
    }
  }
}

// ---------------------------------------------------------------------------
// Points and clears

void DrawPoint(const DrawState& state, const Tile& tile, const PointSetup& p) {
  const RenderTarget& target = state.target;
  if (p.x < tile.left || p.x >= tile.right || p.y < tile.top || p.y >= tile.bottom) return;
  const size_t offset = static_cast<size_t>(p.y) * target.width + static_cast<size_t>(p.x);
  state.kernels.span(target.color + offset, target.depth ? target.depth + offset : nullptr, 1, p.values, state.pixel, 1);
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

void DrawClear(const RenderTarget& target, const Tile& tile, const ClearSetup& k) {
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

void DrawText(const RenderTarget& target, const Tile& tile, const TextSetup& text, const GlyphPlacement* glyphs,
              const uint8_t* coverage) {
  for (uint32_t g = text.first; g < text.first + text.count; ++g) {
    const GlyphPlacement& p = glyphs[g];
    const int left = std::max(p.left, tile.left), right = std::min(p.left + p.width, tile.right);
    const int top = std::max(p.top, tile.top), bottom = std::min(p.top + p.rows, tile.bottom);
    for (int y = top; y < bottom; ++y) {
      const uint8_t* in = coverage + p.offset + static_cast<size_t>(y - p.top) * p.width + (left - p.left);
      BlendCoverage(target.color + static_cast<size_t>(y) * target.width + left, in, right - left, text.color,
                    text.alpha);
    }
  }
}

}  // namespace standin::device
