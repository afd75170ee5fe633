// The software device's raster: triangles, lines and points into the 32-bit
// back buffer and the 16-bit depth buffer, with the depth test, depth writes
// and the basic alpha blends.
//
// How work is split: each primitive is set up once, when it is drawn
// (SetUp...), into numbers that fix every pixel it covers and every value it
// writes there; device_tiles.cpp records these in the frame's command list
// and later walks each screen tile over the commands that touch it, in the
// order they were made, one tile per thread at a time (Draw...). A walk over
// a tile computes exactly what the walk over the whole viewport computes at
// the tile's pixels:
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
// Triangles: corners snapped to 1/256 pixel; rows walked by one row iterator
// with exact integer edge steps (a Bresenham-style quotient and remainder per
// edge), so pixel centres at integer coordinates follow the top-left rule
// exactly and two triangles sharing an edge cover each pixel of it once.
// Colour and depth are interpolated linearly in screen space (Gouraud; no
// perspective correction, a choice), in fixed point along each span. Each
// span goes to a kernel chosen once per pixel state: the plain one for every
// state, and for the common state (depth less-or-equal with writes, no
// blend) an eight-wide AVX2 one where the processor has it (chosen at run
// time; it measures faster, see bench_device).
// Lines: GDI-style, one pixel per step of the major axis over the centres
// the line passes, an end's own pixel where the end lies in its diamond, the
// last pixel drawn unless LASTPIXEL is off; colour and depth interpolated
// along the line. A test seam records the pixel each line ends on.
// Points: a 1x1 square centred on the point under the triangles' top-left
// rule, so exactly one pixel.
//
// Every loop is bounded by the target: rows and spans are cut to the scissor
// (the viewport) and the tile before they are walked, and the pipeline never
// hands over a corner outside its guard band or one that is not finite.
// Depends on: the C++ library, the wide-path switches (wide_paths.h), the
// test seams it answers (device_testing.h: the wide paths, line ends).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "wide_paths.h"
#if defined(STANDIN_SSE2_PATHS)
#include <emmintrin.h>
#endif
#if defined(STANDIN_AVX2_PATHS)
#include <immintrin.h>
#endif

#include "d3d9/device_impl.h"
#include "standin/device_testing.h"

namespace standin::device {

namespace {

constexpr int kSubpixelBits = 8;
constexpr int kSubpixel = 1 << kSubpixelBits;
// screen coordinates are kept within this many pixels of the origin
constexpr float kCoordinateLimit = 65536.0f;

// fixed-point attribute values with half a unit of headroom each way, so
// rounding drift along a span never leaves 0..255 (colour) or 0..65535 (depth)
constexpr int kColorShift = 16;
constexpr int kDepthShift = 15;
constexpr float kColorLow = 0.5f, kColorHigh = 255.5f;
constexpr float kDepthLow = 0.5f, kDepthHigh = 65535.5f;

constexpr float kLow[5] = {kDepthLow, kColorLow, kColorLow, kColorLow, kColorLow};
constexpr float kHigh[5] = {kDepthHigh, kColorHigh, kColorHigh, kColorHigh, kColorHigh};
constexpr int kShift[5] = {kDepthShift, kColorShift, kColorShift, kColorShift, kColorShift};
// the first value past the range: 65536 depth units, 256 colour units
constexpr int64_t kLimit[5] = {int64_t{65536} << kDepthShift, int64_t{256} << kColorShift,
                               int64_t{256} << kColorShift, int64_t{256} << kColorShift,
                               int64_t{256} << kColorShift};

// lrint, the current rounding mode's nearest, without the library's call
inline long RoundToLong(float v) {
#if defined(STANDIN_SSE2_PATHS) && defined(__x86_64__)
  return _mm_cvtss_si64(_mm_set_ss(v));
#else
  return std::lrint(v);
#endif
}

int32_t Snap(float v) {
  v = std::clamp(v, -kCoordinateLimit, kCoordinateLimit);
  return static_cast<int32_t>(RoundToLong(v * static_cast<float>(kSubpixel)));
}

// floor(v) for |v| < 2^63 without the library's call
int64_t FloorToInt64(double v) {
  const int64_t i = static_cast<int64_t>(v);
  return i - (static_cast<double>(i) > v ? 1 : 0);
}

// floor(a / b) for b > 0 and |a| < 2^52 (all the raster's values are far
// below): a double division is within one of the answer, which the exact
// remainder then corrects; far cheaper than two 64-bit integer divisions.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = FloorToInt64(static_cast<double>(a) / static_cast<double>(b));
  const int64_t r = a - q * b;
  if (r < 0) --q;
  else if (r >= b) ++q;
  return q;
}

int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// a / b rounded towards zero, as the integer division, for |a| < 2^33 and
// 0 < b < 2^17 (the steps of a span or a line): the double quotient is within
// 2^-20 of the exact one, whose fraction, when it has one, is at least 2^-17
// from an integer, so truncating it gives the same integer; several times
// cheaper than a 64-bit division.
int32_t StepQuotient(int64_t a, int64_t b) {
  return static_cast<int32_t>(static_cast<int64_t>(static_cast<double>(a) / static_cast<double>(b)));
}

int32_t ToFixed(float v, float low, float high, int shift) {
  v = v > low ? (v < high ? v : high) : low;  // NaN becomes `low`
  return static_cast<int32_t>(v * static_cast<float>(1 << shift));
}

// `v` advanced by `i` steps of `d`, wrapping as the kernels' sums do
inline int32_t Ahead(int32_t v, int32_t d, int i) {
  return static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(d) * static_cast<uint32_t>(i));
}

SpanValues AheadBy(const SpanValues& s, int i) {
  return {Ahead(s.z, s.dz, i), s.dz, Ahead(s.r, s.dr, i), s.dr, Ahead(s.g, s.dg, i), s.dg,
          Ahead(s.b, s.db, i), s.db, Ahead(s.a, s.da, i), s.da};
}

inline void Advance(SpanValues& s) { s = AheadBy(s, 1); }

// ---------------------------------------------------------------------------
// Pixels

bool DepthPasses(DWORD func, uint16_t z, uint16_t stored) {
  switch (func) {
    case D3DCMP_NEVER: return false;
    case D3DCMP_LESS: return z < stored;
    case D3DCMP_EQUAL: return z == stored;
    case D3DCMP_LESSEQUAL: return z <= stored;
    case D3DCMP_GREATER: return z > stored;
    case D3DCMP_NOTEQUAL: return z != stored;
    case D3DCMP_GREATEREQUAL: return z >= stored;
    default: return true;  // ALWAYS, and what no function names
  }
}

// One factor of the blend, 0..255 standing for 0..1.
uint32_t BlendFactor(DWORD factor, uint32_t srcChannel, uint32_t srcAlpha) {
  switch (factor) {
    case D3DBLEND_ZERO: return 0;
    case D3DBLEND_ONE: return 255;
    case D3DBLEND_SRCCOLOR: return srcChannel;
    case D3DBLEND_INVSRCCOLOR: return 255 - srcChannel;
    case D3DBLEND_SRCALPHA: return srcAlpha;
    case D3DBLEND_INVSRCALPHA: return 255 - srcAlpha;
    default: return 255;  // factors this device lacks count as one
  }
}

uint32_t Blend(const PixelState& st, uint32_t dst, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  const uint32_t src[3] = {r, g, b};
  const uint32_t dest[3] = {(dst >> 16) & 0xFF, (dst >> 8) & 0xFF, dst & 0xFF};
  uint32_t out[3];
  for (int c = 0; c < 3; ++c) {
    const uint32_t sf = BlendFactor(st.srcBlend, src[c], a);
    const uint32_t df = BlendFactor(st.destBlend, src[c], a);
    const uint32_t v = (src[c] * sf + dest[c] * df + 127) / 255;
    out[c] = v > 255 ? 255 : v;
  }
  return 0xFF000000u | (out[0] << 16) | (out[1] << 8) | out[2];
}

inline uint32_t Opaque(uint32_t r, uint32_t g, uint32_t b) {
  return 0xFF000000u | (r & 0x00FF0000u) | ((g >> 8) & 0x0000FF00u) | (b >> kColorShift);
}

enum class DepthMode { Off, LessEqual, Any };

// One pixel through the depth test and the write, for each combination that
// matters made once, so the loops below carry no per-pixel decisions.
template <DepthMode kDepth, bool kWrite, bool kBlend>
inline void WritePixel(uint32_t* color, uint16_t* depth, const SpanValues& s, const PixelState& st) {
  const uint16_t z = static_cast<uint16_t>(static_cast<uint32_t>(s.z) >> kDepthShift);
  bool pass = true;
  if constexpr (kDepth == DepthMode::LessEqual) pass = z <= *depth;
  if constexpr (kDepth == DepthMode::Any) pass = DepthPasses(st.depthFunc, z, *depth);
  if (!pass) return;
  if constexpr (kWrite) *depth = z;
  if constexpr (kBlend) {
    *color = Blend(st, *color, static_cast<uint32_t>(s.r >> kColorShift),
                   static_cast<uint32_t>(s.g >> kColorShift), static_cast<uint32_t>(s.b >> kColorShift),
                   static_cast<uint32_t>(s.a >> kColorShift));
  } else {
    *color = Opaque(static_cast<uint32_t>(s.r), static_cast<uint32_t>(s.g), static_cast<uint32_t>(s.b));
  }
}

// The depth a triangle writes at a pixel: its exact value's whole units,
// held to the 16-bit range (a corner outside 0..1 is clamped here, per pixel)
inline uint16_t DepthOf(uint32_t q) {
  const int32_t z = static_cast<int32_t>(q) >> 8;
  return static_cast<uint16_t>(z < 0 ? 0 : (z > 0xFFFF ? 0xFFFF : z));
}

// One exact step: q + r / den moved on by s.
inline void Step(ExactDepth& z, const ExactDepth& s, int64_t den) {
  z.r += s.r;
  const bool carry = z.r >= den;
  z.r -= carry ? den : 0;
  z.q += s.q + (carry ? 1u : 0u);
}

// The plain span kernel, one pixel a step, for every state.
template <DepthMode kDepth, bool kWrite, bool kBlend>
void FillSpan(uint32_t* color, uint16_t* depth, int n, const SpanStart& start, const SpanSteps& k,
              const PixelState& st, int) {
  ExactDepth z = start.z;
  uint32_t c[4] = {start.c[0], start.c[1], start.c[2], start.c[3]};
  for (int i = 0; i < n; ++i) {
    const uint16_t z16 = DepthOf(z.q);
    bool pass = true;
    if constexpr (kDepth == DepthMode::LessEqual) pass = z16 <= depth[i];
    if constexpr (kDepth == DepthMode::Any) pass = DepthPasses(st.depthFunc, z16, depth[i]);
    if (pass) {
      if constexpr (kWrite) depth[i] = z16;
      if constexpr (kBlend) {
        color[i] = Blend(st, color[i], c[0] >> kColorShift, c[1] >> kColorShift, c[2] >> kColorShift,
                         c[3] >> kColorShift);
      } else {
        color[i] = Opaque(c[0], c[1], c[2]);
      }
    }
    if constexpr (kDepth != DepthMode::Off) Step(z, k.dz, k.den);
    for (int j = 0; j < 4; ++j) c[j] += k.dc[j];
  }
}

// The common state's plain kernel without the general loop's bookkeeping
// of alpha.
void FillSpanOpaque(uint32_t* color, uint16_t* depth, int n, const SpanStart& start, const SpanSteps& k,
                    const PixelState&, int) {
  ExactDepth z = start.z;
  uint32_t r = start.c[0], g = start.c[1], b = start.c[2];
  const uint32_t dr = k.dc[0], dg = k.dc[1], db = k.dc[2];
  for (int i = 0; i < n; ++i) {
    const uint16_t z16 = DepthOf(z.q);
    if (z16 <= depth[i]) {
      depth[i] = z16;
      color[i] = Opaque(r, g, b);
    }
    Step(z, k.dz, k.den);
    r += dr, g += dg, b += db;
  }
}

#if defined(STANDIN_AVX2_PATHS)
// Carries the depth remainders of eight pixels (even pixels' in one
// register, odd pixels' in the other) back under den: -1 in the 32-bit lane
// of each pixel that carried, in pixel order.
__attribute__((target("avx2"), always_inline)) inline __m256i CarryAvx2(__m256i& even, __m256i& odd,
                                                                      const __m256i& den,
                                                                      const __m256i& denLess1) {
  const __m256i ce = _mm256_cmpgt_epi64(even, denLess1), co = _mm256_cmpgt_epi64(odd, denLess1);
  even = _mm256_sub_epi64(even, _mm256_and_si256(ce, den));
  odd = _mm256_sub_epi64(odd, _mm256_and_si256(co, den));
  return _mm256_blend_epi32(ce, _mm256_slli_epi64(co, 32), 0xAA);
}

// One group of eight pixels from `i` on; `pass` limits it to the span's.
// Pixels masked off are written back as they were read.
__attribute__((target("avx2"), always_inline)) inline void FillGroupAvx2(uint32_t* color, uint16_t* depth, int i,
                                                                       const __m256i& q, const __m256i& r,
                                                                       const __m256i& g, const __m256i& b,
                                                                       __m128i pass) {
  const __m256i redMask = _mm256_set1_epi32(0x00FF0000), greenMask = _mm256_set1_epi32(0x0000FF00);
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  // 16-bit depth: whole units, held to 0..65535 by the saturating pack
  const __m256i zs = _mm256_srai_epi32(q, 8);
  const __m128i z16 = _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(zs, zs), 0x08));
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth + i));
  pass = _mm_and_si128(pass, _mm_cmpeq_epi16(_mm_max_epu16(z16, d), d));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(depth + i), _mm_blendv_epi8(d, z16, pass));
  const __m256i c = _mm256_or_si256(
      _mm256_or_si256(opaque, _mm256_and_si256(r, redMask)),
      _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(g, 8), greenMask), _mm256_srli_epi32(b, kColorShift)));
  __m256i* out = reinterpret_cast<__m256i*>(color + i);
  if (_mm_movemask_epi8(pass) == 0xFFFF) {
    // all eight in front (the usual case for a mesh drawn once): no need
    // to read what is there
    _mm256_storeu_si256(out, c);
  } else {
    const __m256i old = _mm256_loadu_si256(out);
    _mm256_storeu_si256(out, _mm256_blendv_epi8(old, c, _mm256_cvtepi16_epi32(pass)));
  }
}

// The common state eight pixels a step, depth exactly: its remainders in
// 64-bit lanes. A last group shorter than eight is still done in one step
// when the caller's room has eight; else its pixels go one by one.
__attribute__((target("avx2"))) void FillSpanOpaqueAvx2(uint32_t* color, uint16_t* depth, int n,
                                                        const SpanStart& start, const SpanSteps& k,
                                                        const PixelState& st, int room) {
  const __m256i den = _mm256_set1_epi64x(k.den), denLess1 = _mm256_set1_epi64x(k.den - 1);
  // pixel i's depth: the start's plus lane i's offset, carried once
  const __m256i laneQ = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(k.laneQ));
  const __m256i laneR0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(k.laneR));
  const __m256i laneR1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(k.laneR + 4));
  // even pixels (0, 2, 4, 6) and odd ones: unpacking takes 128-bit halves,
  // (0, 4, 2, 6), put in order
  const __m256i r0 = _mm256_set1_epi64x(start.z.r);
  __m256i rEven = _mm256_permute4x64_epi64(_mm256_add_epi64(r0, _mm256_unpacklo_epi64(laneR0, laneR1)), 0xD8);
  __m256i rOdd = _mm256_permute4x64_epi64(_mm256_add_epi64(r0, _mm256_unpackhi_epi64(laneR0, laneR1)), 0xD8);
  __m256i q = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(start.z.q)), laneQ);
  q = _mm256_sub_epi32(q, CarryAvx2(rEven, rOdd, den, denLess1));
  const __m256i stepR = _mm256_set1_epi64x(k.dz8.r);
  const __m256i stepQ = _mm256_set1_epi32(static_cast<int>(k.dz8.q));

  const __m256i ramp = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i dr = _mm256_set1_epi32(static_cast<int>(k.dc[0])), dg = _mm256_set1_epi32(static_cast<int>(k.dc[1]));
  const __m256i db = _mm256_set1_epi32(static_cast<int>(k.dc[2]));
  __m256i r = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(start.c[0])), _mm256_mullo_epi32(dr, ramp));
  __m256i g = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(start.c[1])), _mm256_mullo_epi32(dg, ramp));
  __m256i b = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(start.c[2])), _mm256_mullo_epi32(db, ramp));
  const __m256i dr8 = _mm256_slli_epi32(dr, 3), dg8 = _mm256_slli_epi32(dg, 3), db8 = _mm256_slli_epi32(db, 3);

  const int whole = n & ~7;
  const __m128i all = _mm_set1_epi16(-1);
  int i = 0;
  for (; i < whole; i += 8) {
    FillGroupAvx2(color, depth, i, q, r, g, b, all);
    rEven = _mm256_add_epi64(rEven, stepR), rOdd = _mm256_add_epi64(rOdd, stepR);
    q = _mm256_sub_epi32(_mm256_add_epi32(q, stepQ), CarryAvx2(rEven, rOdd, den, denLess1));
    r = _mm256_add_epi32(r, dr8), g = _mm256_add_epi32(g, dg8), b = _mm256_add_epi32(b, db8);
  }
  if (i == n) return;
  if (i + 8 > room) {
    // the pixels left one by one, from lane 0's values
    SpanStart rest;
    rest.z.q = static_cast<uint32_t>(_mm256_cvtsi256_si32(q));
    rest.z.r = _mm256_extract_epi64(rEven, 0);
    rest.c[0] = static_cast<uint32_t>(_mm256_cvtsi256_si32(r));
    rest.c[1] = static_cast<uint32_t>(_mm256_cvtsi256_si32(g));
    rest.c[2] = static_cast<uint32_t>(_mm256_cvtsi256_si32(b));
    rest.c[3] = 0;
    FillSpanOpaque(color + i, depth + i, n - i, rest, k, st, room - i);
    return;
  }
  const __m128i laneIndex = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  FillGroupAvx2(color, depth, i, q, r, g, b, _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<short>(n - i)), laneIndex));
}
#endif

// the wider units may be used (a test seam turns them off)
bool wideRaster = true;
// where lines end, while a test seam records it (null: not recording)
std::vector<PixelPosition>* lineEnds = nullptr;

// ---------------------------------------------------------------------------
// Lines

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
void WalkLine(const RenderTarget& target, const Tile& tile, const PixelState& st, const LineSetup& l) {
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

void WalkLineOpaqueAny(const RenderTarget& target, const Tile& tile, const PixelState&, const LineSetup& l) {
  int from, to;
  LineRange(l, l.xMajor ? tile.left : tile.top, l.xMajor ? tile.right : tile.bottom, &from, &to);
  if (from >= to) return;
  if (l.values.dr == 0 && l.values.dg == 0 && l.values.db == 0) {
    WalkLineOpaque<true>(target, tile, l, from, to);
  } else {
    WalkLineOpaque<false>(target, tile, l, from, to);
  }
}

// ---------------------------------------------------------------------------
// Kernels

template <DepthMode kDepth, bool kWrite, bool kBlend>
Kernels Plain() {
  return {&FillSpan<kDepth, kWrite, kBlend>, &WalkLine<kDepth, kWrite, kBlend>};
}

template <DepthMode kDepth, bool kWrite>
Kernels PlainBlend(bool blend) {
  return blend ? Plain<kDepth, kWrite, true>() : Plain<kDepth, kWrite, false>();
}

SpanKernel OpaqueSpanKernel() {
#if defined(STANDIN_AVX2_PATHS)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && wideRaster) return &FillSpanOpaqueAvx2;
#endif
  return &FillSpanOpaque;
}

}  // namespace

bool WideKernelsAllowed() { return wideRaster; }

Kernels PickKernels(const PixelState& st, bool hasDepth) {
  if (!hasDepth || !st.depthTest) return PlainBlend<DepthMode::Off, false>(st.blend);
  if (st.depthFunc == D3DCMP_LESSEQUAL) {
    if (st.depthWrite && !st.blend) return {OpaqueSpanKernel(), &WalkLineOpaqueAny};
    return st.depthWrite ? PlainBlend<DepthMode::LessEqual, true>(st.blend)
                         : PlainBlend<DepthMode::LessEqual, false>(st.blend);
  }
  return st.depthWrite ? PlainBlend<DepthMode::Any, true>(st.blend) : PlainBlend<DepthMode::Any, false>(st.blend);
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
  // To the next row; returns how many pixels further right than stepQ the
  // edge's pixel moved (0 or 1).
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

// floor(n / den) and its remainder for den > 0, from an estimate by the
// inverse that the exact remainder then corrects (twice: the first estimate
// may be off by many units for a large n, the second by at most one).
ExactDepth DivideExactly(__int128 n, int64_t den, double inverse) {
  int64_t q = FloorToInt64(static_cast<double>(n) * inverse);
  __int128 r = n - static_cast<__int128>(q) * den;
  const int64_t more = FloorToInt64(static_cast<double>(r) * inverse);
  q += more;
  r -= static_cast<__int128>(more) * den;
  if (r < 0) r += den, --q;
  else if (r >= den) r -= den, ++q;
  return {static_cast<uint32_t>(static_cast<uint64_t>(q)), static_cast<int64_t>(r)};
}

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

struct Corner {
  int32_t x, y;  // subpixels
  const RasterVertex* v;
};

int64_t TwiceArea(const Corner& a, const Corner& b, const Corner& c) {
  return (int64_t{b.x} - a.x) * (int64_t{c.y} - a.y) - (int64_t{c.x} - a.x) * (int64_t{b.y} - a.y);
}

// A corner's depth in 1/256 of a 16-bit unit, half a unit added; held well
// inside 32 bits (a pre-transformed corner may be far outside 0..1).
int64_t CornerDepth(float z) {
  const float v = std::clamp(z * 65535.0f + 0.5f, -131072.0f, 131072.0f) * 256.0f;  // NaN: the low end
  return v > -33554432.0f ? static_cast<int64_t>(std::floor(v)) : -33554432;
}

}  // namespace

int64_t SnappedWinding(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2) {
  return TwiceArea({Snap(v0.x), Snap(v0.y), &v0}, {Snap(v1.x), Snap(v1.y), &v1}, {Snap(v2.x), Snap(v2.y), &v2});
}

bool SetUpTriangle(const RenderTarget& target, const RasterVertex& v0, const RasterVertex& v1,
                   const RasterVertex& v2, TriangleSetup* out) {
  Corner c[3] = {{Snap(v0.x), Snap(v0.y), &v0}, {Snap(v1.x), Snap(v1.y), &v1}, {Snap(v2.x), Snap(v2.y), &v2}};
  // twice the area in subpixels squared; zero covers nothing
  if (TwiceArea(c[0], c[1], c[2]) == 0) return false;

  // sort top to bottom
  if (c[1].y < c[0].y) std::swap(c[0], c[1]);
  if (c[2].y < c[1].y) std::swap(c[1], c[2]);
  if (c[1].y < c[0].y) std::swap(c[0], c[1]);
  TriangleSetup& t = *out;
  for (int i = 0; i < 3; ++i) t.x[i] = c[i].x, t.y[i] = c[i].y;

  // rows whose centre lies in [top, bottom): a flat top edge is in, a flat bottom edge out
  t.rowBegin = std::max(static_cast<int>(CeilDiv(t.y[0], kSubpixel)), target.top);
  t.rowEnd = std::min(static_cast<int>(CeilDiv(t.y[2], kSubpixel)), target.bottom);
  if (t.rowBegin >= t.rowEnd) return false;
  t.midRow = static_cast<int>(std::clamp<int64_t>(CeilDiv(t.y[1], kSubpixel), t.rowBegin, t.rowEnd));
  // columns whose centre lies in [left, right) of the corners
  const int32_t xMin = std::min({t.x[0], t.x[1], t.x[2]}), xMax = std::max({t.x[0], t.x[1], t.x[2]});
  t.columnBegin = std::max(static_cast<int>(CeilDiv(xMin, kSubpixel)), target.left);
  t.columnEnd = std::min(static_cast<int>(CeilDiv(xMax, kSubpixel)), target.right);
  if (t.columnBegin >= t.columnEnd) return false;

  // which side the middle corner is on, seen along the long edge
  const int64_t ex1 = int64_t{t.x[1]} - t.x[0], ey1 = int64_t{t.y[1]} - t.y[0];
  const int64_t ex2 = int64_t{t.x[2]} - t.x[0], ey2 = int64_t{t.y[2]} - t.y[0];
  const int64_t side = ex2 * ey1 - ex1 * ey2;
  t.midOnLeft = side > 0;

  // depth: the plane through the corners' values, exactly, over twice the
  // area made positive
  const int64_t z[3] = {CornerDepth(c[0].v->z), CornerDepth(c[1].v->z), CornerDepth(c[2].v->z)};
  const int64_t dz1 = z[1] - z[0], dz2 = z[2] - z[0];
  const int64_t sign = side > 0 ? -1 : 1;  // side is minus twice the area in this order
  SpanSteps& k = t.steps;
  k.den = -side * sign;
  t.z0 = z[0];
  t.a = (dz1 * ey2 - dz2 * ey1) * sign;
  t.b = (dz2 * ex1 - dz1 * ex2) * sign;
  t.inverseDen = 1.0 / static_cast<double>(k.den);
  k.dz = DivideExactly(static_cast<__int128>(t.a) * kSubpixel, k.den, t.inverseDen);
  t.dzRow = DivideExactly(static_cast<__int128>(t.b) * kSubpixel, k.den, t.inverseDen);
  ExactDepth lane = {0, 0};
  for (int i = 0; i < 8; ++i) {
    k.laneQ[i] = lane.q, k.laneR[i] = lane.r;
    Step(lane, k.dz, k.den);
  }
  k.dz8 = lane;

  // colours: planes in 16.16 from the first pixel the triangle can cover,
  // every term rounded down, so that within the target (at most 8192 pixels
  // each way) a value is at most a quarter of a unit under the plane's and
  // never above it: inside the corners' range, with its half unit of room
  const float* corner[3] = {&c[0].v->r, &c[1].v->r, &c[2].v->r};
  const double area = static_cast<double>(-side) / (double{kSubpixel} * kSubpixel);
  const double px = (t.columnBegin * double{kSubpixel} - t.x[0]) / kSubpixel;
  const double py = (t.rowBegin * double{kSubpixel} - t.y[0]) / kSubpixel;
  const double dx1 = ex1 / double{kSubpixel}, dy1 = ey1 / double{kSubpixel};
  const double dx2 = ex2 / double{kSubpixel}, dy2 = ey2 / double{kSubpixel};
  constexpr double kScale = 1 << kColorShift;
  for (int j = 0; j < 4; ++j) {
    const double a0 = double{corner[0][j]} + 0.5;
    const double da1 = double{corner[1][j]} - corner[0][j], da2 = double{corner[2][j]} - corner[0][j];
    const double gx = (da1 * dy2 - da2 * dy1) / area;
    const double gy = (da2 * dx1 - da1 * dx2) / area;
    auto fixed = [&](double v) {
      // modulo 2^32, as the walk's sums wrap
      v = std::clamp(std::floor(v * kScale), -9.0e15, 9.0e15);
      return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(v)));
    };
    t.c0[j] = fixed(a0 + gx * px + gy * py);
    k.dc[j] = fixed(gx);
    t.dcRow[j] = fixed(gy);
  }
  return true;
}

void DrawTriangle(const RenderTarget& target, const Tile& tile, SpanKernel kernel, const PixelState& st,
                  const TriangleSetup& t) {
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
      s.z = xl == left->q ? edge.z : DepthAhead(t, edge.z, t.steps.dz, xl - left->q);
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
// Lines and points

bool SetUpLine(const RenderTarget& target, const PixelState& st, const RasterVertex& v0, const RasterVertex& v1,
               LineSetup* out) {
  const float x0 = std::clamp(v0.x, -kCoordinateLimit, kCoordinateLimit);
  const float y0 = std::clamp(v0.y, -kCoordinateLimit, kCoordinateLimit);
  const float x1 = std::clamp(v1.x, -kCoordinateLimit, kCoordinateLimit);
  const float y1 = std::clamp(v1.y, -kCoordinateLimit, kCoordinateLimit);
  // the ends snapped to the subpixel grid, as a triangle's corners are, so
  // that where the line crosses each centre's row or column is exact
  const int64_t sx0 = Snap(x0), sy0 = Snap(y0), sx1 = Snap(x1), sy1 = Snap(y1);
  const bool xMajor = std::llabs(sx1 - sx0) >= std::llabs(sy1 - sy0);

  // along the major axis: the pixels whose centres the line passes (a centre
  // on its first end included, one on its last end only with LASTPIXEL on),
  // and where an end lies in a pixel's diamond (|dx| + |dy| < 1/2 from its
  // centre), that pixel for the first end, and for the last end that pixel
  // with LASTPIXEL on and none from it on without (as Direct3D 9 on Wine
  // draws; the platform documents only that the last pixel is drawn)
  const float a0 = xMajor ? x0 : y0, a1 = xMajor ? x1 : y1;
  const float span = a1 - a0;
  const int64_t A0 = xMajor ? sx0 : sy0, A1 = xMajor ? sx1 : sy1;
  const int64_t B0 = xMajor ? sy0 : sx0, B1 = xMajor ? sy1 : sx1;
  const int step = A1 >= A0 ? 1 : -1;
  auto diamond = [](int64_t a, int64_t b, int64_t* pixel) {
    // the pixel along the major axis whose diamond holds (a, b), if one does
    const int64_t pa = FloorDiv(a + kSubpixel / 2, kSubpixel), pb = FloorDiv(b + kSubpixel / 2, kSubpixel);
    *pixel = pa;
    return std::llabs(a - pa * kSubpixel) + std::llabs(b - pb * kSubpixel) < kSubpixel / 2;
  };
  int64_t startPixel = 0, endPixel = 0;
  const bool startInside = diamond(A0, B0, &startPixel);
  const bool endInside = diamond(A1, B1, &endPixel);
  const int first = static_cast<int>(startInside ? startPixel
                                     : step > 0  ? CeilDiv(A0, kSubpixel)
                                                 : FloorDiv(A0, kSubpixel));
  int last = static_cast<int>(step > 0 ? (st.lastPixel ? FloorDiv(A1, kSubpixel) : CeilDiv(A1, kSubpixel) - 1)
                                       : (st.lastPixel ? CeilDiv(A1, kSubpixel) : FloorDiv(A1, kSubpixel) + 1));
  if (endInside) last = static_cast<int>(st.lastPixel ? endPixel : endPixel - step);
  if ((last - first) * step < 0) return false;  // no centre passed
  const int majorLow = xMajor ? target.left : target.top;
  const int majorHigh = (xMajor ? target.right : target.bottom) - 1;

  // walk only the part of the major range inside the target
  int from = first, to = last;
  if (step > 0) {
    from = std::max(from, majorLow), to = std::min(to, majorHigh);
    if (from > to) return false;
  } else {
    from = std::min(from, majorHigh), to = std::max(to, majorLow);
    if (from < to) return false;
  }
  const int count = (to - from) * step + 1;

  // values at the first and the last pixel walked, stepped evenly between
  auto along = [&](int i) {
    const float t = span != 0.0f ? (static_cast<float>(i) - a0) / span : 0.0f;
#if defined(STANDIN_SSE2_PATHS)
    // the clamp below without its branches, which wait on the division and
    // go either way from line to line: max gives 0 for NaN, as the test does
    return _mm_cvtss_f32(_mm_min_ss(_mm_max_ss(_mm_set_ss(t), _mm_setzero_ps()), _mm_set_ss(1.0f)));
#else
    return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
#endif
  };
  const float tFrom = along(from), tTo = along(to);
  SpanValues& s = out->values;
  auto setup = [&](int32_t& value, int32_t& delta, float c0, float c1, float scale, float low, float high,
                   int shift) {
    if (c0 == c1) {
      // what the interpolation gives at every t, without it
      value = ToFixed(c0 * scale + 0.5f, low, high, shift);
      delta = 0;
      return;
    }
    const int32_t start = ToFixed((c0 + (c1 - c0) * tFrom) * scale + 0.5f, low, high, shift);
    const int32_t end = ToFixed((c0 + (c1 - c0) * tTo) * scale + 0.5f, low, high, shift);
    value = start;
    // (a line of one colour needs no division for it)
    delta = count > 1 && end != start ? StepQuotient(int64_t{end} - start, count - 1) : 0;
  };
  setup(s.z, s.dz, v0.z, v1.z, 65535.0f, kDepthLow, kDepthHigh, kDepthShift);
  setup(s.r, s.dr, v0.r, v1.r, 1.0f, kColorLow, kColorHigh, kColorShift);
  setup(s.g, s.dg, v0.g, v1.g, 1.0f, kColorLow, kColorHigh, kColorShift);
  setup(s.b, s.db, v0.b, v1.b, 1.0f, kColorLow, kColorHigh, kColorShift);
  // alpha counts only where it is blended
  s.a = s.da = 0;
  if (st.blend) setup(s.a, s.da, v0.a, v1.a, 1.0f, kColorLow, kColorHigh, kColorShift);

  // the minor coordinate of each pixel: the nearest centre, as the exact
  // fraction num / den of pixels (+ 0.5), stepped in 32.32 fixed point. A line
  // halfway between two centres takes the one it moves into as x grows when
  // it is x-major and rises along x, else the one with the lower coordinate
  // (as Direct3D 9 on Wine draws; the platform documents no rule for ties):
  // the fixed-point start and step are rounded towards that side, so a tie
  // never lands on the other, and no other pixel moves for lines up to 256
  // pixels long (longer ones only where they pass within 2^-16 of a tie).
  const int64_t D = A1 - A0, dB = B1 - B0;
  const int64_t sign = D < 0 ? -1 : 1;
  const int64_t den = D != 0 ? kSubpixel * D * sign : kSubpixel;
  const int64_t num = D != 0 ? ((B0 + kSubpixel / 2) * D + (int64_t{from} * kSubpixel - A0) * dB) * sign
                             : B0 + kSubpixel / 2;
  const int64_t numStep = D != 0 ? int64_t{kSubpixel} * dB * sign * step : 0;
  const bool tiesUp = xMajor && D != 0 && (dB > 0) == (D > 0) && dB != 0;
  auto fixed = [&](int64_t n, bool up) {
    // n / den in 32.32, rounded up or down
    const __int128 scaled = static_cast<__int128>(n) << 32;
    __int128 q = scaled / den;
    const __int128 r = scaled - q * den;
    if (r < 0) --q;                    // towards minus infinity
    if (up && r != 0) ++q;
    return static_cast<int64_t>(q);
  };
  const int64_t minor = tiesUp ? fixed(num, true) : fixed(num, true) - 1;
  const int64_t minorStep = fixed(numStep, tiesUp);
  if (lineEnds != nullptr && to == last) {
    const int endMinor = static_cast<int>((minor + minorStep * (count - 1)) >> 32);
    lineEnds->push_back(xMajor ? PixelPosition{last, endMinor} : PixelPosition{endMinor, last});
  }
  out->xMajor = xMajor;
  out->first = from;
  out->step = step;
  out->count = count;
  out->minor = minor;
  out->minorStep = minorStep;
  return true;
}

bool SetUpPoint(const RenderTarget& target, const RasterVertex& v, PointSetup* out) {
  // a 1x1 square centred on the point, its corners snapped as a triangle's:
  // the pixel whose centre it covers, one on its left or top side included
  constexpr int32_t kHalf = kSubpixel / 2;
  const int px = static_cast<int>(CeilDiv(int64_t{Snap(v.x)} - kHalf, kSubpixel));
  const int py = static_cast<int>(CeilDiv(int64_t{Snap(v.y)} - kHalf, kSubpixel));
  if (px < target.left || px >= target.right || py < target.top || py >= target.bottom) return false;
  out->x = px, out->y = py;
  SpanStart& s = out->start;
  s.z = {static_cast<uint32_t>(ToFixed(v.z * 65535.0f + 0.5f, kDepthLow, kDepthHigh, 8)), 0};
  const float* colour = &v.r;
  for (int j = 0; j < 4; ++j) s.c[j] = static_cast<uint32_t>(ToFixed(colour[j] + 0.5f, kColorLow, kColorHigh, kColorShift));
  return true;
}

void DrawPoint(const RenderTarget& target, const Tile& tile, SpanKernel kernel, const PixelState& st,
               const PointSetup& p) {
  if (p.x < tile.left || p.x >= tile.right || p.y < tile.top || p.y >= tile.bottom) return;
  const size_t offset = static_cast<size_t>(p.y) * target.width + static_cast<size_t>(p.x);
  // one pixel: no step is taken
  static const SpanSteps kNone = {1, {0, 0}, {}, {}, {}, {0, 0}};
  kernel(target.color + offset, target.depth ? target.depth + offset : nullptr, 1, p.start, kNone, st, 1);
}

}  // namespace standin::device

namespace standin {

void AllowWideRaster(bool allow) { device::wideRaster = allow; }

void RecordLineEnds(bool on) {
  static std::vector<PixelPosition> record;
  record.clear();
  device::lineEnds = on ? &record : nullptr;
}

std::vector<PixelPosition> TakeLineEnds() {
  if (device::lineEnds == nullptr) return {};
  std::vector<PixelPosition> ends;
  ends.swap(*device::lineEnds);
  return ends;
}

}  // namespace standin
