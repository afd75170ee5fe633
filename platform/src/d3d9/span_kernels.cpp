// The plain kernels, one pixel a step, for every pixel state: the triangle
// walk with the span loop inside (triangle_walk.h), the span kernel, the
// line walker and the text kernel, and the choice of the kernels for a
// state (the wide ones where they may be used).
// Lines: the set-up's pixels one per step of the major axis, those inside
// the tile written; both axes in one loop by their strides in the buffers,
// so that which axis a line runs along (as good as random from line to
// line) costs no mispredicted call. Where a line's minor bound leaves the
// tile's minor range (a shallow line crossing strips of rows), the pixels
// whose minor coordinate lies in the range are found first, exactly, and
// only those are walked: no pixel tests its minor coordinate, and no step
// is taken outside the tile.
// Depends on: the pixel operation (span_kernels.h), the wide kernel
// (span_kernels_wide.cpp), the wide-path switches (wide_paths.h).
#include "d3d9/span_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>

#include "d3d9/triangle_walk.h"

namespace standin::device {

namespace {

// the wider units may be used (a test seam turns them off)
bool wideKernels = true;

// The plain span loop, one pixel a step, for every state; with kNarrow
// (the triangle's den at most kNarrowDen, the usual case) the depth's
// remainder stepped in 32 bits, where it and a step's sum fit.
template <DepthMode kDepth, bool kWrite, bool kBlend, bool kNarrow>
inline void FillSpanPixels(uint32_t* color, uint16_t* depth, int n, const SpanStart& start, const SpanSteps& k,
                           const PixelState& st) {
  using Rest = std::conditional_t<kNarrow, int32_t, int64_t>;
  uint32_t q = start.z.q;
  Rest rest = static_cast<Rest>(start.z.r);
  const Rest den = static_cast<Rest>(k.den), stepR = static_cast<Rest>(k.dz.r);
  const uint32_t stepQ = k.dz.q;
  uint32_t r = start.c[0], g = start.c[1], b = start.c[2], a = start.c[3];
  for (int i = 0; i < n; ++i) {
    WritePixel<kDepth, kWrite, kBlend>(color + i, kDepth == DepthMode::Off ? nullptr : depth + i, DepthOf(q), r, g,
                                       b, a, st);
    if constexpr (kDepth != DepthMode::Off) {
      // one exact step, as Step takes it, without a branch: a span's
      // carries come in the pattern of its slope, which a predictor misses
      rest += stepR - den;
      const Rest stay = rest >> (8 * sizeof(Rest) - 1);  // -1 when no carry
      rest += den & stay;
      q += stepQ + 1u + static_cast<uint32_t>(stay);
    }
    r += k.dc[0], g += k.dc[1], b += k.dc[2];
    // alpha counts only where it is blended
    if constexpr (kBlend) a += k.dc[3];
  }
}

// The plain span kernel for every state.
template <DepthMode kDepth, bool kWrite, bool kBlend>
void FillSpan(uint32_t* color, uint16_t* depth, int n, const SpanStart& start, const SpanSteps& k,
              const PixelState& st, int) {
  if (k.den <= kNarrowDen) {
    FillSpanPixels<kDepth, kWrite, kBlend, true>(color, depth, n, start, k, st);
  } else {
    FillSpanPixels<kDepth, kWrite, kBlend, false>(color, depth, n, start, k, st);
  }
}

// The plain spans of one state and one width of the depth's remainder, for
// the triangle walk.
template <DepthMode kDepth, bool kWrite, bool kBlend, bool kNarrow>
struct PlainSpans : EdgeAsValues<PlainSpans<kDepth, kWrite, kBlend, kNarrow>> {
  const SpanSteps& k;
  const PixelState& st;
  PlainSpans(const SpanSteps& steps, const PixelState& state) : k(steps), st(state) {}
  void Fill(uint32_t* color, uint16_t* depth, int n, const SpanStart& start, int) const {
    FillSpanPixels<kDepth, kWrite, kBlend, kNarrow>(color, depth, n, start, k, st);
  }
};

// The triangle kernel for one state.
template <DepthMode kDepth, bool kWrite, bool kBlend>
void WalkTrianglePlain(const DrawState& state, const Tile& tile, const TriangleSetup& t) {
  if (t.steps.den <= kNarrowDen) {
    WalkTriangle<PlainSpans<kDepth, kWrite, kBlend, true>>(state, tile, t);
  } else {
    WalkTriangle<PlainSpans<kDepth, kWrite, kBlend, false>>(state, tile, t);
  }
}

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

// The first of a line's pixels [from, to) whose minor coordinate has
// reached `m` (grown to at least `m` where it grows along the line, else
// fallen to at most `m`), or `to`: the minor coordinate moves one way along
// a line, so the pixels that have reached it are all after those that have
// not.
inline int FirstReaching(const LineSetup& l, int from, int to, int64_t m) {
  auto reached = [&l, m](int k) {
    const int64_t q = MinorAt(l, k).q;
    return l.numStep >= 0 ? q >= m : q <= m;
  };
  if (from >= to) return to;
  if (l.numStep == 0) return reached(from) ? from : to;
  // pixel k's minor coordinate is ceil(n_k / den), n_k = n_0 + k * numStep:
  // at least m once n_k > (m - 1) den, at most m once n_k <= m den; the
  // first such k exactly, where the products fit (every line of a target
  // of the usual sizes), else estimated and corrected below
  constexpr int64_t kSmall = int64_t{1} << 24;
  if (l.den < kSmall && l.minorQ > -kSmall && l.minorQ < kSmall && m > -kSmall && m < kSmall) {
    const int64_t n0 = l.minorQ * l.den - l.minorR;
    const int64_t first = l.numStep > 0 ? FloorDiv((m - 1) * l.den - n0, l.numStep) + 1
                                        : -FloorDiv(m * l.den - n0, -l.numStep);
    return first <= from ? from : first >= to ? to : static_cast<int>(first);
  }
  const double n0 = static_cast<double>(l.minorQ) * static_cast<double>(l.den) - static_cast<double>(l.minorR);
  const double den = static_cast<double>(l.den), numStep = static_cast<double>(l.numStep);
  const double estimate = l.numStep > 0 ? std::floor((static_cast<double>(m - 1) * den - n0) / numStep) + 1.0
                                        : std::ceil((static_cast<double>(m) * den - n0) / numStep);
  int k = estimate <= from ? from : estimate >= to ? to : static_cast<int>(estimate);
  while (k > from && reached(k - 1)) --k;
  while (k < to && !reached(k)) ++k;
  return k;
}

// The part of a line's pixels [*from, *to) whose minor coordinate lies in
// [minorLow, minorHigh).
inline void MinorRange(const LineSetup& l, int minorLow, int minorHigh, int* from, int* to) {
  const int begin = *from, end = *to;
  if (l.numStep >= 0) {
    *from = FirstReaching(l, begin, end, minorLow);
    *to = FirstReaching(l, *from, end, minorHigh);
  } else {
    *from = FirstReaching(l, begin, end, int64_t{minorHigh} - 1);
    *to = FirstReaching(l, *from, end, int64_t{minorLow} - 1);
  }
}

// A line's pixels [from, to), all inside the tile; a line of one colour
// (kOneColour, the usual kind) keeps it without stepping.
template <DepthMode kDepth, bool kWrite, bool kBlend, bool kOneColour>
void WalkLinePixels(const RenderTarget& target, const PixelState& st, const LineSetup& l, int from, int to) {
  uint32_t* const color = target.color;
  uint16_t* const depthBuffer = target.depth;
  const size_t width = static_cast<size_t>(target.width);
  const size_t majorStride = l.xMajor ? 1 : width, minorStride = l.xMajor ? width : 1;
  // (most lines are walked from their first pixel: no call for them)
  const SpanValues s = from == 0 ? l.values : AheadBy(l.values, from);
  uint32_t z = static_cast<uint32_t>(s.z), r = static_cast<uint32_t>(s.r);
  uint32_t g = static_cast<uint32_t>(s.g), b = static_cast<uint32_t>(s.b), a = static_cast<uint32_t>(s.a);
  const uint32_t dz = static_cast<uint32_t>(s.dz), dr = static_cast<uint32_t>(s.dr);
  const uint32_t dg = static_cast<uint32_t>(s.dg), db = static_cast<uint32_t>(s.db);
  const uint32_t da = static_cast<uint32_t>(s.da);
  const LineMinor start = from == 0 ? LineMinor{l.minorQ, l.minorR} : MinorAt(l, from);
  // the pixel's offset in the buffers stepped with it, as the minor
  // coordinate steps: by the major step and stepQ minor steps, and one
  // minor step more where the remainder borrows (offsets wrap as size_t)
  int64_t rest = start.r;
  const int64_t stepR = l.stepR, den = l.den;
  size_t offset =
      static_cast<size_t>(start.q) * minorStride + static_cast<size_t>(l.first + l.step * from) * majorStride;
  const size_t offsetStep = static_cast<size_t>(l.step) * majorStride + static_cast<size_t>(l.stepQ) * minorStride;
  for (int k = from; k < to; ++k) {
    WritePixel<kDepth, kWrite, kBlend>(color + offset, kDepth == DepthMode::Off ? nullptr : depthBuffer + offset,
                                       static_cast<uint16_t>(z >> kDepthShift), r, g, b, a, st);
    z += dz;
    if constexpr (!kOneColour) {
      r += dr, g += dg, b += db;
      if constexpr (kBlend) a += da;
    }
    // without a branch: the pattern of a line's steps is what a predictor misses
    rest -= stepR;
    const int64_t borrow = rest >> 63;  // -1 when the remainder went below 0
    rest += den & borrow;
    offset += offsetStep + (minorStride & static_cast<size_t>(borrow));
  }
}

// The line kernel for one state: a line's pixels inside the tile.
template <DepthMode kDepth, bool kWrite, bool kBlend>
void WalkLine(const DrawState& state, const Tile& tile, const LineSetup& l) {
  const RenderTarget& target = state.target;
  int from, to;
  LineRange(l, l.xMajor ? tile.left : tile.top, l.xMajor ? tile.right : tile.bottom, &from, &to);
  if (from >= to) return;
  const int minorLow = l.xMajor ? std::max(target.top, tile.top) : std::max(target.left, tile.left);
  const int minorHigh = l.xMajor ? std::min(target.bottom, tile.bottom) : std::min(target.right, tile.right);
  if (l.minorLow < minorLow || l.minorHigh > minorHigh) {
    MinorRange(l, minorLow, minorHigh, &from, &to);
    if (from >= to) return;
  }
  const SpanValues& v = l.values;
  const bool oneColour = v.dr == 0 && v.dg == 0 && v.db == 0 && (!kBlend || v.da == 0);
  const PixelState& st = state.pixel;
  if (oneColour) {
    WalkLinePixels<kDepth, kWrite, kBlend, true>(target, st, l, from, to);
  } else {
    WalkLinePixels<kDepth, kWrite, kBlend, false>(target, st, l, from, to);
  }
}

template <DepthMode kDepth, bool kWrite, bool kBlend>
Kernels KernelsFor() {
  return {&WalkTrianglePlain<kDepth, kWrite, kBlend>, &FillSpan<kDepth, kWrite, kBlend>,
          &WalkLine<kDepth, kWrite, kBlend>};
}

template <DepthMode kDepth, bool kWrite>
Kernels KernelsFor(bool blend) {
  return blend ? KernelsFor<kDepth, kWrite, true>() : KernelsFor<kDepth, kWrite, false>();
}

// dst + (colour - dst) * weight / (255 * 255) per channel, weight being
// coverage times the colour's alpha, truncated toward zero as the signed
// formula is; unsigned halves let the division by a constant stay cheap.
inline uint32_t BlendByWeight(uint32_t dst, uint32_t color, uint32_t weight) {
  if (weight == 255 * 255) return (dst & 0xFF000000u) | (color & 0x00FFFFFFu);
  uint32_t out = dst & 0xFF000000u;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t d = (dst >> shift) & 0xFF;
    const uint32_t c = (color >> shift) & 0xFF;
    const uint32_t v = c >= d ? d + (c - d) * weight / (255 * 255) : d - (d - c) * weight / (255 * 255);
    out |= v << shift;
  }
  return out;
}

BlendFactor ResolveFactor(DWORD factor) {
  constexpr uint32_t kAll = 0xFFFFFFFFu;
  switch (factor) {
    case D3DBLEND_ZERO: return {0, 0, 0, 0};
    case D3DBLEND_ONE: return {255, 0, 0, 0};
    case D3DBLEND_SRCCOLOR: return {0, kAll, 0, 0};
    case D3DBLEND_INVSRCCOLOR: return {255, kAll, 0, kAll};
    case D3DBLEND_SRCALPHA: return {0, 0, kAll, 0};
    case D3DBLEND_INVSRCALPHA: return {255, 0, kAll, kAll};
    default: return {255, 0, 0, 0};  // factors this device lacks count as one
  }
}

}  // namespace

void FillSpanOpaque(uint32_t* color, uint16_t* depth, int n, const SpanStart& start, const SpanSteps& k,
                    const PixelState& st, int room) {
  FillSpan<DepthMode::LessEqual, true, false>(color, depth, n, start, k, st, room);
}

void WalkTriangleOpaque(const DrawState& state, const Tile& tile, const TriangleSetup& t) {
  WalkTrianglePlain<DepthMode::LessEqual, true, false>(state, tile, t);
}

void AllowWideKernels(bool allow) { wideKernels = allow; }

void ResolveBlend(PixelState& st) {
  st.source = ResolveFactor(st.srcBlend);
  st.destination = ResolveFactor(st.destBlend);
}

Kernels PickKernels(const PixelState& st, bool hasDepth) {
  if (!hasDepth || !st.depthTest) return KernelsFor<DepthMode::Off, false>(st.blend);
  if (st.depthFunc == D3DCMP_LESSEQUAL) {
    if (st.depthWrite && !st.blend) {
      Kernels k = KernelsFor<DepthMode::LessEqual, true, false>();
#if defined(STANDIN_AVX2_PATHS)
      static const bool avx2 = __builtin_cpu_supports("avx2");
      if (avx2 && wideKernels) k.triangle = &WalkTriangleOpaqueAvx2, k.span = &FillSpanOpaqueAvx2;
#endif
#if defined(STANDIN_SIMD128_PATHS)
      if (wideKernels) k.triangle = &WalkTriangleOpaqueSimd128;
#endif
      return k;
    }
    return st.depthWrite ? KernelsFor<DepthMode::LessEqual, true>(st.blend)
                         : KernelsFor<DepthMode::LessEqual, false>(st.blend);
  }
  return st.depthWrite ? KernelsFor<DepthMode::Any, true>(st.blend) : KernelsFor<DepthMode::Any, false>(st.blend);
}

void BlendCoverage(uint32_t* color, const uint8_t* coverage, int n, uint32_t rgb, uint32_t alpha) {
  for (int i = 0; i < n; ++i) {
    const uint32_t weight = coverage[i] * alpha;
    if (weight != 0) color[i] = BlendByWeight(color[i], rgb, weight);
  }
}

void BlendCoverageAtDepth(uint32_t* color, uint16_t* depth, const uint8_t* coverage, int n, uint32_t rgb,
                          uint32_t alpha, const PixelState& state) {
  constexpr uint16_t kGlyphDepth = 0;
  for (int i = 0; i < n; ++i) {
    const uint32_t weight = coverage[i] * alpha;
    if (weight == 0 || !DepthPasses(state.depthFunc, kGlyphDepth, depth[i])) continue;
    color[i] = BlendByWeight(color[i], rgb, weight);
    if (state.depthWrite) depth[i] = kGlyphDepth;
  }
}

}  // namespace standin::device
