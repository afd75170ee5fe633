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

// The plain span kernel, one pixel a step, for every state.
template <DepthMode kDepth, bool kWrite, bool kBlend>
void FillSpan(uint32_t* color, uint16_t* depth, int n, const SpanValues& values, const PixelState& st, int) {
  SpanValues s = values;
  for (int i = 0; i < n; ++i) {
    WritePixel<kDepth, kWrite, kBlend>(color + i, kDepth == DepthMode::Off ? nullptr : depth + i, s, st);
    Advance(s);
  }
}

// The common state's plain kernel without the general loop's per-pixel
// bookkeeping of alpha.
void FillSpanOpaque(uint32_t* color, uint16_t* depth, int n, const SpanValues& s, const PixelState&, int) {
  uint32_t z = static_cast<uint32_t>(s.z), r = static_cast<uint32_t>(s.r);
  uint32_t g = static_cast<uint32_t>(s.g), b = static_cast<uint32_t>(s.b);
  const uint32_t dz = static_cast<uint32_t>(s.dz), dr = static_cast<uint32_t>(s.dr);
  const uint32_t dg = static_cast<uint32_t>(s.dg), db = static_cast<uint32_t>(s.db);
  for (int i = 0; i < n; ++i) {
    const uint16_t z16 = static_cast<uint16_t>(z >> kDepthShift);
    if (z16 <= depth[i]) {
      depth[i] = z16;
      color[i] = Opaque(r, g, b);
    }
    z += dz, r += dr, g += dg, b += db;
  }
}

#if defined(STANDIN_AVX2_PATHS)
// One group of eight pixels from `i` on; `pass` limits it to the span's.
// Pixels masked off are written back as they were read.
__attribute__((target("avx2"), always_inline)) inline void FillGroupAvx2(uint32_t* color, uint16_t* depth, int i,
                                                                       const __m256i& z, const __m256i& r,
                                                                       const __m256i& g, const __m256i& b,
                                                                       __m128i pass) {
  const __m256i redMask = _mm256_set1_epi32(0x00FF0000), greenMask = _mm256_set1_epi32(0x0000FF00);
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  // 16-bit depth: the unsigned pack saturates, in range it is the shift itself
  const __m256i zs = _mm256_srli_epi32(z, kDepthShift);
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

// The common state eight pixels a step. A last group shorter than eight is
// still done in one step when the caller's room has eight; else its pixels
// go one by one.
__attribute__((target("avx2"))) void FillSpanOpaqueAvx2(uint32_t* color, uint16_t* depth, int n,
                                                        const SpanValues& s, const PixelState& st, int room) {
  const __m256i ramp = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i dz = _mm256_set1_epi32(s.dz), dr = _mm256_set1_epi32(s.dr);
  const __m256i dg = _mm256_set1_epi32(s.dg), db = _mm256_set1_epi32(s.db);
  __m256i z = _mm256_add_epi32(_mm256_set1_epi32(s.z), _mm256_mullo_epi32(dz, ramp));
  __m256i r = _mm256_add_epi32(_mm256_set1_epi32(s.r), _mm256_mullo_epi32(dr, ramp));
  __m256i g = _mm256_add_epi32(_mm256_set1_epi32(s.g), _mm256_mullo_epi32(dg, ramp));
  __m256i b = _mm256_add_epi32(_mm256_set1_epi32(s.b), _mm256_mullo_epi32(db, ramp));
  const __m256i dz8 = _mm256_slli_epi32(dz, 3), dr8 = _mm256_slli_epi32(dr, 3);
  const __m256i dg8 = _mm256_slli_epi32(dg, 3), db8 = _mm256_slli_epi32(db, 3);
  const int whole = n & ~7;
  const __m128i all = _mm_set1_epi16(-1);
  int i = 0;
  for (; i < whole; i += 8) {
    FillGroupAvx2(color, depth, i, z, r, g, b, all);
    z = _mm256_add_epi32(z, dz8), r = _mm256_add_epi32(r, dr8);
    g = _mm256_add_epi32(g, dg8), b = _mm256_add_epi32(b, db8);
  }
  if (i == n) return;
  if (i + 8 > room) {
    FillSpanOpaque(color + i, depth + i, n - i, AheadBy(s, i), st, room - i);
    return;
  }
  const __m128i laneIndex = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  FillGroupAvx2(color, depth, i, z, r, g, b, _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<short>(n - i)), laneIndex));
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

struct Corner {
  int32_t x, y;  // subpixels
  const RasterVertex* v;
};

Plane MakePlane(const Corner& c0, const Corner& c1, const Corner& c2, float a0, float a1, float a2,
                double area) {
  const double x0 = c0.x / double{kSubpixel}, y0 = c0.y / double{kSubpixel};
  const double dx1 = (c1.x - c0.x) / double{kSubpixel}, dy1 = (c1.y - c0.y) / double{kSubpixel};
  const double dx2 = (c2.x - c0.x) / double{kSubpixel}, dy2 = (c2.y - c0.y) / double{kSubpixel};
  const double da1 = double{a1} - a0, da2 = double{a2} - a0;
  const double gx = (da1 * dy2 - da2 * dy1) / area;
  const double gy = (da2 * dx1 - da1 * dx2) / area;
  return {a0, static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(gx), static_cast<float>(gy)};
}

// True when no span of the triangle can step out of range, so the walk may
// skip the check of each span's far end (which then always passes).
// Every pixel walked is inside the triangle, where each true value lies
// between its least and greatest at the corners; what the walk computes
// differs from that by the rounding of the gradients to float, of the row
// values summed row by row in float, of the value at the span's start, of
// its truncation to fixed point and of the fixed-point step, each bounded
// here generously (in value units) against the distance from the corners'
// values to the ends of the range.
bool StaysInRange(const TriangleSetup& t, const float (&valueLow)[5], const float (&valueHigh)[5]) {
  constexpr double kFloatError = 1.0 / (1 << 24);  // relative, per operation
  const double width = (*std::max_element(t.x, t.x + 3) - *std::min_element(t.x, t.x + 3)) / double{kSubpixel} + 2.0;
  const double height = (t.y[2] - t.y[0]) / double{kSubpixel} + 2.0;
  const double rows = static_cast<double>(t.rowEnd - t.rowBegin) + 4.0;
  const double limit[5] = {65536.0, 256.0, 256.0, 256.0, 256.0};
  const float stepLimit[5] = {65536.0f, 256.0f, 256.0f, 256.0f, 256.0f};
  for (int k = 0; k < 5; ++k) {
    const Plane& p = t.plane[k];
    // a clamped step is not the gradient: leave it to the check
    if (!(std::fabs(p.dx) < stepLimit[k])) return false;
    const double gx = std::fabs(double{p.dx}), gy = std::fabs(double{p.dy});
    const double rowMagnitude = std::fabs(double{p.a0}) + gy * height;
    const double unit = 1.0 / (1 << kShift[k]);
    const double error = kFloatError * (gx * width + gy * height)           // the gradients
                         + rows * kFloatError * rowMagnitude                // the row sums
                         + 2.0 * kFloatError * (rowMagnitude + gx * width)  // the span's start
                         + unit                                             // truncation
                         + width * unit;                                    // the step, per pixel
    const double margin = std::min(double{valueLow[k]}, limit[k] - double{valueHigh[k]});
    if (!(2.0 * error < margin)) return false;  // NaN fails too
  }
  return true;
}

}  // namespace

namespace {

int64_t TwiceArea(const Corner& a, const Corner& b, const Corner& c) {
  return (int64_t{b.x} - a.x) * (int64_t{c.y} - a.y) - (int64_t{c.x} - a.x) * (int64_t{b.y} - a.y);
}

}  // namespace

int64_t SnappedWinding(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2) {
  return TwiceArea({Snap(v0.x), Snap(v0.y), &v0}, {Snap(v1.x), Snap(v1.y), &v1}, {Snap(v2.x), Snap(v2.y), &v2});
}

bool SetUpTriangle(const RenderTarget& target, const RasterVertex& v0, const RasterVertex& v1,
                   const RasterVertex& v2, TriangleSetup* out) {
  Corner c[3] = {{Snap(v0.x), Snap(v0.y), &v0}, {Snap(v1.x), Snap(v1.y), &v1}, {Snap(v2.x), Snap(v2.y), &v2}};
  // twice the area in subpixels squared; zero covers nothing
  const int64_t area = TwiceArea(c[0], c[1], c[2]);
  if (area == 0) return false;

  // sort top to bottom; each swap turns the corners' order round, and with it
  // the sign of the area the planes' gradients are divided by
  double areaPixels = static_cast<double>(area) / (double{kSubpixel} * kSubpixel);
  if (c[1].y < c[0].y) std::swap(c[0], c[1]), areaPixels = -areaPixels;
  if (c[2].y < c[1].y) std::swap(c[1], c[2]), areaPixels = -areaPixels;
  if (c[1].y < c[0].y) std::swap(c[0], c[1]), areaPixels = -areaPixels;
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
  const int64_t side = (int64_t{t.x[2]} - t.x[0]) * (int64_t{t.y[1]} - t.y[0]) -
                       (int64_t{t.x[1]} - t.x[0]) * (int64_t{t.y[2]} - t.y[0]);
  t.midOnLeft = side > 0;

  const float values[3][5] = {
      {c[0].v->z * 65535.0f + 0.5f, c[0].v->r + 0.5f, c[0].v->g + 0.5f, c[0].v->b + 0.5f, c[0].v->a + 0.5f},
      {c[1].v->z * 65535.0f + 0.5f, c[1].v->r + 0.5f, c[1].v->g + 0.5f, c[1].v->b + 0.5f, c[1].v->a + 0.5f},
      {c[2].v->z * 65535.0f + 0.5f, c[2].v->r + 0.5f, c[2].v->g + 0.5f, c[2].v->b + 0.5f, c[2].v->a + 0.5f}};
  const float stepLimit[5] = {65536.0f, 256.0f, 256.0f, 256.0f, 256.0f};
  float valueLow[5], valueHigh[5];
  for (int k = 0; k < 5; ++k) {
    t.plane[k] = MakePlane(c[0], c[1], c[2], values[0][k], values[1][k], values[2][k], areaPixels);
    const float d = std::clamp(t.plane[k].dx, -stepLimit[k], stepLimit[k]);
    t.step[k] = static_cast<int32_t>(RoundToLong(d * static_cast<float>(1 << kShift[k])));
    valueLow[k] = std::min({values[0][k], values[1][k], values[2][k]});
    valueHigh[k] = std::max({values[0][k], values[1][k], values[2][k]});
  }
  t.staysInRange = StaysInRange(t, valueLow, valueHigh);
  return true;
}

void DrawTriangle(const RenderTarget& target, const Tile& tile, SpanKernel kernel, const PixelState& st,
                  const TriangleSetup& t) {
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
  SpanValues& s = out->values;
  s = SpanValues{};
  s.z = ToFixed(v.z * 65535.0f + 0.5f, kDepthLow, kDepthHigh, kDepthShift);
  s.r = ToFixed(v.r + 0.5f, kColorLow, kColorHigh, kColorShift);
  s.g = ToFixed(v.g + 0.5f, kColorLow, kColorHigh, kColorShift);
  s.b = ToFixed(v.b + 0.5f, kColorLow, kColorHigh, kColorShift);
  s.a = ToFixed(v.a + 0.5f, kColorLow, kColorHigh, kColorShift);
  return true;
}

void DrawPoint(const RenderTarget& target, const Tile& tile, SpanKernel kernel, const PixelState& st,
               const PointSetup& p) {
  if (p.x < tile.left || p.x >= tile.right || p.y < tile.top || p.y >= tile.bottom) return;
  const size_t offset = static_cast<size_t>(p.y) * target.width + static_cast<size_t>(p.x);
  kernel(target.color + offset, target.depth ? target.depth + offset : nullptr, 1, p.values, st, 1);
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
