// The software device's raster: triangles, lines and points into the 32-bit
// back buffer and the 16-bit depth buffer, with the depth test, depth writes
// and the basic alpha blends.
//
// Triangles: corners snapped to 1/256 pixel; scanlines walked with exact
// integer edge steps (a Bresenham-style quotient and remainder per edge), so
// pixel centres at integer coordinates follow the top-left rule exactly and
// two triangles sharing an edge cover each pixel of it once. Colour and depth
// are interpolated linearly in screen space (Gouraud; no perspective
// correction, a choice), in fixed point along each span.
// Lines: GDI-style, one pixel per step of the major axis over the centres
// the line passes, an end's own pixel where the end lies in its diamond, the
// last pixel drawn unless LASTPIXEL is off; colour and depth interpolated
// along the line. A test seam records
// the pixel each line ends on.
// Points: a 1x1 square centred on the point under the triangles' top-left
// rule, so exactly one pixel.
// Speed: the common state (depth less-or-equal with writes, no blend) has
// walkers of its own for triangles and lines, giving the same pixels as the
// general ones: triangle spans eight pixels at a time with AVX2 where the
// processor has it (chosen at run time), else eight with SSE2 and the last
// few one by one; each row's span is set up before the row above it is
// filled, so the two overlap in the processor.
//
// Every loop is bounded by the target: rows and spans are cut to the scissor
// (the viewport) before they are walked, and the pipeline never hands over a
// corner outside its guard band or one that is not finite. The AVX2 fill's
// last group may read and write back unchanged pixels past its span, never
// past the end of the row.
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

// The values of one span at its first pixel and their steps per pixel.
struct SpanValues {
  int32_t z, dz;
  int32_t r, dr, g, dg, b, db, a, da;
};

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
    *color = 0xFF000000u | (static_cast<uint32_t>(s.r) & 0x00FF0000u) |
             ((static_cast<uint32_t>(s.g) >> 8) & 0x0000FF00u) | (static_cast<uint32_t>(s.b) >> kColorShift);
  }
}

inline void Advance(SpanValues& s) {
  // unsigned adds: a clamped span never wraps, and nothing else may be undefined
  auto add = [](int32_t& v, int32_t d) {
    v = static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(d));
  };
  add(s.z, s.dz), add(s.r, s.dr), add(s.g, s.dg), add(s.b, s.db), add(s.a, s.da);
}

#if defined(STANDIN_SSE2_PATHS)
// The common case, depth less-or-equal with writes and no blend, eight
// pixels at a time: the depth compare is a saturating subtract (z <= d when
// z - d saturates to 0), the writes are masked.
int FillSpanDepthSse2(uint32_t* color, uint16_t* depth, int n, SpanValues& s) {
  if (n < 8) return 0;
  auto lanes = [](int32_t v, int32_t d, int first) {
    const uint32_t u = static_cast<uint32_t>(v), ud = static_cast<uint32_t>(d);
    return _mm_set_epi32(static_cast<int>(u + ud * (first + 3)), static_cast<int>(u + ud * (first + 2)),
                         static_cast<int>(u + ud * (first + 1)), static_cast<int>(u + ud * first));
  };
  __m128i z0 = lanes(s.z, s.dz, 0), z1 = lanes(s.z, s.dz, 4);
  __m128i r0 = lanes(s.r, s.dr, 0), r1 = lanes(s.r, s.dr, 4);
  __m128i g0 = lanes(s.g, s.dg, 0), g1 = lanes(s.g, s.dg, 4);
  __m128i b0 = lanes(s.b, s.db, 0), b1 = lanes(s.b, s.db, 4);
  auto eight = [](int32_t d) { return _mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(d) * 8u)); };
  const __m128i dz = eight(s.dz), dr = eight(s.dr), dg = eight(s.dg), db = eight(s.db);
  const __m128i bias32 = _mm_set1_epi32(32768), bias16 = _mm_set1_epi16(static_cast<short>(0x8000));
  const __m128i redMask = _mm_set1_epi32(0x00FF0000), greenMask = _mm_set1_epi32(0x0000FF00);
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u)), zero = _mm_setzero_si128();
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    // depth to 16 bits: packs is signed, so shift the range down and back
    const __m128i zs0 = _mm_sub_epi32(_mm_srli_epi32(z0, kDepthShift), bias32);
    const __m128i zs1 = _mm_sub_epi32(_mm_srli_epi32(z1, kDepthShift), bias32);
    const __m128i z = _mm_xor_si128(_mm_packs_epi32(zs0, zs1), bias16);
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth + i));
    const __m128i pass = _mm_cmpeq_epi16(_mm_subs_epu16(z, d), zero);
    if (_mm_movemask_epi8(pass) != 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(depth + i),
                       _mm_or_si128(_mm_and_si128(pass, z), _mm_andnot_si128(pass, d)));
      const __m128i c0 = _mm_or_si128(
          _mm_or_si128(opaque, _mm_and_si128(r0, redMask)),
          _mm_or_si128(_mm_and_si128(_mm_srli_epi32(g0, 8), greenMask), _mm_srli_epi32(b0, kColorShift)));
      const __m128i c1 = _mm_or_si128(
          _mm_or_si128(opaque, _mm_and_si128(r1, redMask)),
          _mm_or_si128(_mm_and_si128(_mm_srli_epi32(g1, 8), greenMask), _mm_srli_epi32(b1, kColorShift)));
      const __m128i p0 = _mm_unpacklo_epi16(pass, pass), p1 = _mm_unpackhi_epi16(pass, pass);
      __m128i* out = reinterpret_cast<__m128i*>(color + i);
      const __m128i old0 = _mm_loadu_si128(out), old1 = _mm_loadu_si128(out + 1);
      _mm_storeu_si128(out, _mm_or_si128(_mm_and_si128(p0, c0), _mm_andnot_si128(p0, old0)));
      _mm_storeu_si128(out + 1, _mm_or_si128(_mm_and_si128(p1, c1), _mm_andnot_si128(p1, old1)));
    }
    z0 = _mm_add_epi32(z0, dz), z1 = _mm_add_epi32(z1, dz);
    r0 = _mm_add_epi32(r0, dr), r1 = _mm_add_epi32(r1, dr);
    g0 = _mm_add_epi32(g0, dg), g1 = _mm_add_epi32(g1, dg);
    b0 = _mm_add_epi32(b0, db), b1 = _mm_add_epi32(b1, db);
  }
  // the scalar tail goes on from the first pixel not drawn
  auto at = [i](int32_t v, int32_t d) {
    return static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(d) * static_cast<uint32_t>(i));
  };
  s.z = at(s.z, s.dz), s.r = at(s.r, s.dr), s.g = at(s.g, s.dg), s.b = at(s.b, s.db), s.a = at(s.a, s.da);
  return i;
}
#endif

template <DepthMode kDepth, bool kWrite, bool kBlend>
void FillSpan(uint32_t* color, uint16_t* depth, int n, SpanValues s, const PixelState& st) {
  int i = 0;
#if defined(STANDIN_SSE2_PATHS)
  if constexpr (kDepth == DepthMode::LessEqual && kWrite && !kBlend) {
    i = FillSpanDepthSse2(color, depth, n, s);
  }
#endif
  for (; i < n; ++i) {
    WritePixel<kDepth, kWrite, kBlend>(color + i, kDepth == DepthMode::Off ? nullptr : depth + i, s, st);
    Advance(s);
  }
}

// A line: `count` pixels, each `major` steps along the major axis, the minor
// coordinate in 32.32 fixed point; pixels off the target's minor range skipped.
template <DepthMode kDepth, bool kWrite, bool kBlend>
void WalkLine(const RenderTarget& target, const PixelState& st, bool xMajor, int first, int step,
              int count, int64_t minor, int64_t minorStep, SpanValues s) {
  const int minorLow = xMajor ? target.top : target.left;
  const int minorHigh = xMajor ? target.bottom : target.right;
  int major = first;
  for (int k = 0; k < count; ++k) {
    const int m = static_cast<int>(minor >> 32);
    if (m >= minorLow && m < minorHigh) {
      const size_t offset = xMajor ? static_cast<size_t>(m) * target.width + static_cast<size_t>(major)
                                   : static_cast<size_t>(major) * target.width + static_cast<size_t>(m);
      WritePixel<kDepth, kWrite, kBlend>(target.color + offset,
                                         kDepth == DepthMode::Off ? nullptr : target.depth + offset, s, st);
    }
    Advance(s);
    minor += minorStep;
    major += step;
  }
}

// The common state's line: the same pixels and values as WalkLine, both
// axes in one loop by their strides in the buffers, so that which axis a line
// runs along (as good as random from line to line) costs no mispredicted call.
template <bool kOneColour, bool kMinorChecked>
void WalkLineOpaque(const RenderTarget& target, bool xMajor, int first, int step, int count, int64_t minor,
                    int64_t minorStep, const SpanValues& s) {
  const unsigned minorLow = static_cast<unsigned>(xMajor ? target.top : target.left);
  const unsigned minorSize = static_cast<unsigned>(xMajor ? target.bottom - target.top : target.right - target.left);
  const size_t width = static_cast<size_t>(target.width);
  const size_t majorStride = xMajor ? 1 : width, minorStride = xMajor ? width : 1;
  uint32_t z = static_cast<uint32_t>(s.z), r = static_cast<uint32_t>(s.r);
  uint32_t g = static_cast<uint32_t>(s.g), b = static_cast<uint32_t>(s.b);
  const uint32_t dz = static_cast<uint32_t>(s.dz), dr = static_cast<uint32_t>(s.dr);
  const uint32_t dg = static_cast<uint32_t>(s.dg), db = static_cast<uint32_t>(s.db);
  int major = first;
  for (int k = 0; k < count; ++k) {
    const int m = static_cast<int>(minor >> 32);
    if (!kMinorChecked || static_cast<unsigned>(m) - minorLow < minorSize) {
      const size_t offset = static_cast<size_t>(m) * minorStride + static_cast<size_t>(major) * majorStride;
      const uint16_t z16 = static_cast<uint16_t>(z >> kDepthShift);
      if (z16 <= target.depth[offset]) {
        target.depth[offset] = z16;
        target.color[offset] = 0xFF000000u | (r & 0x00FF0000u) | ((g >> 8) & 0x0000FF00u) | (b >> kColorShift);
      }
    }
    z += dz;
    // a line of one colour (the usual kind) keeps it without stepping
    if constexpr (!kOneColour) r += dr, g += dg, b += db;
    minor += minorStep;
    major += step;
  }
}

using LineFunction = void (*)(const RenderTarget&, const PixelState&, bool, int, int, int, int64_t,
                              int64_t, SpanValues);

using SpanFunction = void (*)(uint32_t*, uint16_t*, int, SpanValues, const PixelState&);

template <DepthMode kDepth, bool kWrite>
SpanFunction PickBlend(bool blend) {
  return blend ? &FillSpan<kDepth, kWrite, true> : &FillSpan<kDepth, kWrite, false>;
}

SpanFunction PickSpan(const PixelState& st, bool hasDepth) {
  if (!hasDepth || !st.depthTest) return PickBlend<DepthMode::Off, false>(st.blend);
  if (st.depthFunc == D3DCMP_LESSEQUAL) {
    return st.depthWrite ? PickBlend<DepthMode::LessEqual, true>(st.blend)
                         : PickBlend<DepthMode::LessEqual, false>(st.blend);
  }
  return st.depthWrite ? PickBlend<DepthMode::Any, true>(st.blend)
                       : PickBlend<DepthMode::Any, false>(st.blend);
}

template <DepthMode kDepth, bool kWrite>
LineFunction PickLineBlend(bool blend) {
  return blend ? &WalkLine<kDepth, kWrite, true> : &WalkLine<kDepth, kWrite, false>;
}

LineFunction PickLine(const PixelState& st, bool hasDepth) {
  if (!hasDepth || !st.depthTest) return PickLineBlend<DepthMode::Off, false>(st.blend);
  if (st.depthFunc == D3DCMP_LESSEQUAL) {
    return st.depthWrite ? PickLineBlend<DepthMode::LessEqual, true>(st.blend)
                         : PickLineBlend<DepthMode::LessEqual, false>(st.blend);
  }
  return st.depthWrite ? PickLineBlend<DepthMode::Any, true>(st.blend)
                       : PickLineBlend<DepthMode::Any, false>(st.blend);
}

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

struct Corner {
  int32_t x, y;  // subpixels
  const RasterVertex* v;
};

// A linear attribute over the triangle, taken relative to its first corner so
// that large screen coordinates cost no precision; px and py in pixels.
struct Plane {
  float a0, x0, y0, dx, dy;
  float At(float px, float py) const { return a0 + dx * (px - x0) + dy * (py - y0); }
};

Plane MakePlane(const Corner& c0, const Corner& c1, const Corner& c2, float a0, float a1, float a2,
                double area) {
  const double x0 = c0.x / double{kSubpixel}, y0 = c0.y / double{kSubpixel};
  const double dx1 = (c1.x - c0.x) / double{kSubpixel}, dy1 = (c1.y - c0.y) / double{kSubpixel};
  const double dx2 = (c2.x - c0.x) / double{kSubpixel}, dy2 = (c2.y - c0.y) / double{kSubpixel};
  const double da1 = double{a1} - a0, da2 = double{a2} - a0;
  const double gx = (da1 * dy2 - da2 * dy1) / area;
  const double gy = (da2 * dx1 - da1 * dx2) / area;
  return {a0, static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(gx),
          static_cast<float>(gy)};
}

int32_t ToFixed(float v, float low, float high, int shift) {
  v = v > low ? (v < high ? v : high) : low;  // NaN becomes `low`
  return static_cast<int32_t>(v * static_cast<float>(1 << shift));
}

}  // namespace

// ---------------------------------------------------------------------------
namespace {

// The interpolated values of one triangle: each a plane over the screen,
// stepped per row and per pixel.
struct TriangleSetup {
  Corner top, mid, bot;
  bool midOnLeft;
  int rowBegin, rowEnd, midRow;
  Plane plane[5];      // z, r, g, b, a
  int32_t step[5];     // per pixel, fixed point
  float valueLow[5], valueHigh[5];  // each value's least and greatest at the corners
};

constexpr float kLow[5] = {kDepthLow, kColorLow, kColorLow, kColorLow, kColorLow};
constexpr float kHigh[5] = {kDepthHigh, kColorHigh, kColorHigh, kColorHigh, kColorHigh};
constexpr int kShift[5] = {kDepthShift, kColorShift, kColorShift, kColorShift, kColorShift};
// the first value past the range: 65536 depth units, 256 colour units
constexpr int64_t kLimit[5] = {int64_t{65536} << kDepthShift, int64_t{256} << kColorShift,
                               int64_t{256} << kColorShift, int64_t{256} << kColorShift,
                               int64_t{256} << kColorShift};

template <DepthMode kDepth, bool kWrite, bool kBlend>
void WalkTriangle(const RenderTarget& target, const PixelState& st, const TriangleSetup& t) {
  const Corner& top = t.top;
  const Corner& mid = t.mid;
  const Corner& bot = t.bot;
  // the long edge runs the whole height; the short ones split at the middle corner
  EdgeWalker longEdge, shortEdge;
  longEdge.Start(top.x, top.y, bot.x, bot.y, t.rowBegin);
  bool lowerHalf = t.rowBegin >= t.midRow;
  if (!lowerHalf) {
    shortEdge.Start(top.x, top.y, mid.x, mid.y, t.rowBegin);
  } else {
    shortEdge.Start(mid.x, mid.y, bot.x, bot.y, t.rowBegin);
  }
  // each value at x = its plane's origin on the current row
  float rowValue[5];
  for (int k = 0; k < 5; ++k) {
    rowValue[k] = t.plane[k].a0 + t.plane[k].dy * (static_cast<float>(t.rowBegin) - t.plane[k].y0);
  }
  const float x0 = t.plane[0].x0;

  for (int row = t.rowBegin; row < t.rowEnd; ++row) {
    if (!lowerHalf && row >= t.midRow) {
      lowerHalf = true;
      shortEdge.Start(mid.x, mid.y, bot.x, bot.y, row);
    }
    int64_t xl = t.midOnLeft ? shortEdge.q : longEdge.q;
    int64_t xr = t.midOnLeft ? longEdge.q : shortEdge.q;
    xl = std::max<int64_t>(xl, target.left);
    xr = std::min<int64_t>(xr, target.right);
    if (xl < xr) {
      const int n = static_cast<int>(xr - xl);
      const float fx = static_cast<float>(xl) - x0;
      int32_t start[5], delta[5];
      bool inRange = true;
      for (int k = 0; k < 5; ++k) {
        start[k] = ToFixed(rowValue[k] + t.plane[k].dx * fx, kLow[k], kHigh[k], kShift[k]);
        delta[k] = t.step[k];
        // starts are clamped half a unit inside the range, so only a real
        // overshoot at the far end, not rounding, leaves it
        const int64_t end = int64_t{start[k]} + int64_t{delta[k]} * (n - 1);
        inRange = inRange && end >= 0 && end < kLimit[k];
      }
      if (!inRange) {
        // a sliver's steep gradients would carry the span out of range: step
        // between the clamped values at both ends instead
        const float ex = static_cast<float>(xr - 1) - x0;
        for (int k = 0; k < 5; ++k) {
          const int32_t end = ToFixed(rowValue[k] + t.plane[k].dx * ex, kLow[k], kHigh[k], kShift[k]);
          delta[k] = StepQuotient(int64_t{end} - start[k], n - 1);
        }
      }
      SpanValues s{start[0], delta[0], start[1], delta[1], start[2], delta[2], start[3], delta[3],
                   start[4], delta[4]};
      const size_t offset = static_cast<size_t>(row) * target.width + static_cast<size_t>(xl);
      FillSpan<kDepth, kWrite, kBlend>(target.color + offset,
                                       kDepth == DepthMode::Off ? nullptr : target.depth + offset, n, s, st);
    }
    for (int k = 0; k < 5; ++k) rowValue[k] += t.plane[k].dy;
    longEdge.Next();
    shortEdge.Next();
  }
}

#if defined(STANDIN_SSE2_PATHS)
// The common state (depth less-or-equal with writes, no blend) has walkers
// of its own: the same values as WalkTriangle, pixel for pixel, with the
// four values a pixel shows (depth, red, green, blue) set up side by side in
// one register per row, and spans written by the widest unit the processor
// has. Alpha is only followed for the range check, which must see it to
// pick the same steps as WalkTriangle.

// One span in the scalar way, from pixel `i` on; the tail of the wide fills.
inline void FillOpaqueScalar(uint32_t* color, uint16_t* depth, int i, int n, const int32_t* start,
                             const int32_t* delta) {
  const uint32_t ui = static_cast<uint32_t>(i);
  uint32_t z = static_cast<uint32_t>(start[0]) + static_cast<uint32_t>(delta[0]) * ui;
  uint32_t r = static_cast<uint32_t>(start[1]) + static_cast<uint32_t>(delta[1]) * ui;
  uint32_t g = static_cast<uint32_t>(start[2]) + static_cast<uint32_t>(delta[2]) * ui;
  uint32_t b = static_cast<uint32_t>(start[3]) + static_cast<uint32_t>(delta[3]) * ui;
  for (; i < n; ++i) {
    const uint16_t z16 = static_cast<uint16_t>(z >> kDepthShift);
    if (z16 <= depth[i]) {
      depth[i] = z16;
      color[i] = 0xFF000000u | (r & 0x00FF0000u) | ((g >> 8) & 0x0000FF00u) | (b >> kColorShift);
    }
    z += static_cast<uint32_t>(delta[0]), r += static_cast<uint32_t>(delta[1]);
    g += static_cast<uint32_t>(delta[2]), b += static_cast<uint32_t>(delta[3]);
  }
}

float Clamped(float v, float low, float high) {
  // NaN becomes `low`, as in ToFixed
  return v > low ? (v < high ? v : high) : low;
}

// True when no span of the triangle can step out of range, so the walkers
// may skip the check of each span's far end (which then always passes).
// Every pixel walked is inside the triangle, where each true value lies
// between its least and greatest at the corners; what the walk computes
// differs from that by the rounding of the gradients to float, of the row
// values summed row by row in float, of the value at the span's start, of
// its truncation to fixed point and of the fixed-point step, each bounded
// here generously (in value units) against the distance from the corners'
// values to the ends of the range.
bool StaysInRange(const TriangleSetup& t) {
  constexpr double kFloatError = 1.0 / (1 << 24);  // relative, per operation
  const int32_t xs[3] = {t.top.x, t.mid.x, t.bot.x};
  const double width = (*std::max_element(xs, xs + 3) - *std::min_element(xs, xs + 3)) / double{kSubpixel} + 2.0;
  const double height = (t.bot.y - t.top.y) / double{kSubpixel} + 2.0;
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
    const double error = kFloatError * (gx * width + gy * height)      // the gradients
                         + rows * kFloatError * rowMagnitude           // the row sums
                         + 2.0 * kFloatError * (rowMagnitude + gx * width)  // the span's start
                         + unit                                        // truncation
                         + width * unit;                               // the step, per pixel
    const double margin = std::min(double{t.valueLow[k]}, limit[k] - double{t.valueHigh[k]});
    if (!(2.0 * error < margin)) return false;  // NaN fails too
  }
  return true;
}

// One row's span for the opaque walkers.
struct OpaqueSpan {
  int n;              // pixels
  int room;           // pixels from the first to the end of the target's row
  size_t offset;      // of the first pixel
  bool planeSteps;    // delta holds the triangle's own steps
  alignas(16) int32_t start[4];
  int32_t delta[4];
};

// The rows of a triangle for the opaque walkers: the edges, and the values
// at the left end of each row's span with the steps along it.
class OpaqueRows {
 public:
  OpaqueRows(const RenderTarget& target, const TriangleSetup& t)
      : target_(target), t_(t), staysInRange_(StaysInRange(t)) {
    longEdge_.Start(t.top.x, t.top.y, t.bot.x, t.bot.y, t.rowBegin);
    lowerHalf_ = t.rowBegin >= t.midRow;
    if (!lowerHalf_) {
      shortEdge_.Start(t.top.x, t.top.y, t.mid.x, t.mid.y, t.rowBegin);
    } else {
      shortEdge_.Start(t.mid.x, t.mid.y, t.bot.x, t.bot.y, t.rowBegin);
    }
    float first[5];
    for (int k = 0; k < 5; ++k) {
      first[k] = t.plane[k].a0 + t.plane[k].dy * (static_cast<float>(t.rowBegin) - t.plane[k].y0);
    }
    rowValue_ = _mm_loadu_ps(first);
    rowAlpha_ = first[4];
    dxs_ = _mm_setr_ps(t.plane[0].dx, t.plane[1].dx, t.plane[2].dx, t.plane[3].dx);
    dys_ = _mm_setr_ps(t.plane[0].dy, t.plane[1].dy, t.plane[2].dy, t.plane[3].dy);
    x0_ = t.plane[0].x0;
    step01_ = _mm_setr_pd(t.step[0], t.step[1]);
    step23_ = _mm_setr_pd(t.step[2], t.step[3]);
    limit01_ = _mm_setr_pd(static_cast<double>(kLimit[0]), static_cast<double>(kLimit[1]));
    limit23_ = _mm_setr_pd(static_cast<double>(kLimit[2]), static_cast<double>(kLimit[3]));
  }

  // The span of `row`, false when it has no pixel; rows go top to bottom,
  // each followed by Next(). The walkers ask for a row's span before they
  // fill the row above it: the two are independent, and the processor
  // overlaps the span's long chain of dependent steps with the fill.
  STANDIN_FORCE_INLINE bool Span(int row, OpaqueSpan* span) {
    if (!lowerHalf_ && row >= t_.midRow) {
      lowerHalf_ = true;
      shortEdge_.Start(t_.mid.x, t_.mid.y, t_.bot.x, t_.bot.y, row);
    }
    int64_t xl = t_.midOnLeft ? shortEdge_.q : longEdge_.q;
    int64_t xr = t_.midOnLeft ? longEdge_.q : shortEdge_.q;
    xl = std::max<int64_t>(xl, target_.left);
    xr = std::min<int64_t>(xr, target_.right);
    if (xl >= xr) return false;
    const int n = static_cast<int>(xr - xl);
    const float fx = static_cast<float>(xl) - x0_;
    const __m128i starts = ValuesAt(fx);
    _mm_store_si128(reinterpret_cast<__m128i*>(span->start), starts);
    // in range at the far end (always, for most triangles): the steps of
    // the plane; else the clamped ends. The ends in double are exact
    // (|step * (n - 1)| < 2^45).
    bool inRange = true;
    if (!staysInRange_) {
      const __m128d last = _mm_set1_pd(static_cast<double>(n - 1));
      const __m128d end01 = _mm_add_pd(_mm_cvtepi32_pd(starts), _mm_mul_pd(step01_, last));
      const __m128d end23 = _mm_add_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(starts, 0xEE)), _mm_mul_pd(step23_, last));
      const __m128d zero = _mm_setzero_pd();
      const __m128d out01 = _mm_or_pd(_mm_cmplt_pd(end01, zero), _mm_cmpge_pd(end01, limit01_));
      const __m128d out23 = _mm_or_pd(_mm_cmplt_pd(end23, zero), _mm_cmpge_pd(end23, limit23_));
      inRange = _mm_movemask_pd(_mm_or_pd(out01, out23)) == 0;
      if (t_.step[4] != 0) {
        // alpha stays where it starts when it does not step
        const int32_t alpha = static_cast<int32_t>(Clamped(rowAlpha_ + t_.plane[4].dx * fx, kColorLow, kColorHigh) *
                                                   static_cast<float>(1 << kColorShift));
        const double endAlpha = static_cast<double>(alpha) + static_cast<double>(t_.step[4]) * (n - 1);
        inRange = inRange && endAlpha >= 0.0 && endAlpha < static_cast<double>(kLimit[4]);
      }
    }
    span->planeSteps = inRange;
    if (inRange) {
      for (int k = 0; k < 4; ++k) span->delta[k] = t_.step[k];
    } else {
      alignas(16) int32_t end[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(end), ValuesAt(static_cast<float>(xr - 1) - x0_));
      for (int k = 0; k < 4; ++k) span->delta[k] = StepQuotient(int64_t{end[k]} - span->start[k], n - 1);
    }
    span->n = n;
    span->room = target_.width - static_cast<int>(xl);
    span->offset = static_cast<size_t>(row) * target_.width + static_cast<size_t>(xl);
    return true;
  }

  STANDIN_FORCE_INLINE void Next() {
    rowValue_ = _mm_add_ps(rowValue_, dys_);
    rowAlpha_ += t_.plane[4].dy;
    longEdge_.Next();
    shortEdge_.Next();
  }

 private:
  // the fixed-point values at `fx` pixels right of the planes' origin
  STANDIN_FORCE_INLINE __m128i ValuesAt(float fx) const {
    // max then min: a NaN lane becomes `low`, as ToFixed does
    const __m128 low = _mm_setr_ps(kDepthLow, kColorLow, kColorLow, kColorLow);
    const __m128 high = _mm_setr_ps(kDepthHigh, kColorHigh, kColorHigh, kColorHigh);
    const __m128 scale = _mm_setr_ps(1 << kDepthShift, 1 << kColorShift, 1 << kColorShift, 1 << kColorShift);
    const __m128 v = _mm_add_ps(rowValue_, _mm_mul_ps(dxs_, _mm_set1_ps(fx)));
    return _mm_cvttps_epi32(_mm_mul_ps(_mm_min_ps(_mm_max_ps(v, low), high), scale));
  }

  const RenderTarget& target_;
  const TriangleSetup& t_;
  const bool staysInRange_;
  EdgeWalker longEdge_, shortEdge_;
  bool lowerHalf_;
  __m128 rowValue_, dxs_, dys_;  // lanes: depth, red, green, blue
  float rowAlpha_;
  float x0_;
  __m128d step01_, step23_, limit01_, limit23_;
};

void WalkTriangleOpaqueSse2(const RenderTarget& target, const PixelState&, const TriangleSetup& t) {
  OpaqueRows rows(target, t);
  OpaqueSpan spans[2];
  bool ready = rows.Span(t.rowBegin, &spans[0]);
  rows.Next();
  for (int row = t.rowBegin; row < t.rowEnd; ++row) {
    const OpaqueSpan& span = spans[(row - t.rowBegin) & 1];
    const bool here = ready;
    ready = row + 1 < t.rowEnd && rows.Span(row + 1, &spans[(row + 1 - t.rowBegin) & 1]);
    rows.Next();
    if (here) {
      uint32_t* color = target.color + span.offset;
      uint16_t* depth = target.depth + span.offset;
      SpanValues s{span.start[0], span.delta[0], span.start[1], span.delta[1], span.start[2],
                   span.delta[2], span.start[3], span.delta[3], 0, 0};
      const int done = FillSpanDepthSse2(color, depth, span.n, s);
      FillOpaqueScalar(color, depth, done, span.n, span.start, span.delta);
    }
  }
}

#if defined(STANDIN_AVX2_PATHS)
// One group of eight pixels from `i` on; `pass` limits it to the span's.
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

// Eight pixels a step, the values of the first eight set up by the caller.
// A last group shorter than eight is still done in one step when the row has
// room for eight: the pixels past the span are read and written back
// unchanged (masked off), never past the row's end.
__attribute__((target("avx2"), always_inline)) inline void FillOpaqueAvx2(
    uint32_t* color, uint16_t* depth, const OpaqueSpan& span, __m256i z, __m256i r, __m256i g, __m256i b,
    __m256i dz, __m256i dr, __m256i dg, __m256i db) {
  const int n = span.n;
  const int whole = n & ~7;
  const __m128i all = _mm_set1_epi16(-1);
  int i = 0;
  for (; i < whole; i += 8) {
    FillGroupAvx2(color, depth, i, z, r, g, b, all);
    z = _mm256_add_epi32(z, dz), r = _mm256_add_epi32(r, dr);
    g = _mm256_add_epi32(g, dg), b = _mm256_add_epi32(b, db);
  }
  if (i == n) return;
  if (i + 8 > span.room) {
    FillOpaqueScalar(color, depth, i, n, span.start, span.delta);
    return;
  }
  const __m128i laneIndex = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  FillGroupAvx2(color, depth, i, z, r, g, b, _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<short>(n - i)), laneIndex));
}

__attribute__((target("avx2"))) void WalkTriangleOpaqueAvx2(const RenderTarget& target, const PixelState&,
                                                             const TriangleSetup& t) {
  // the eight lanes' offsets and the step of eight pixels for the plane's own
  // steps, made once; rows whose ends are clamped make their own
  const __m256i ramp = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i rampZ = _mm256_mullo_epi32(_mm256_set1_epi32(t.step[0]), ramp);
  const __m256i rampR = _mm256_mullo_epi32(_mm256_set1_epi32(t.step[1]), ramp);
  const __m256i rampG = _mm256_mullo_epi32(_mm256_set1_epi32(t.step[2]), ramp);
  const __m256i rampB = _mm256_mullo_epi32(_mm256_set1_epi32(t.step[3]), ramp);
  const __m256i eightZ = _mm256_slli_epi32(_mm256_set1_epi32(t.step[0]), 3);
  const __m256i eightR = _mm256_slli_epi32(_mm256_set1_epi32(t.step[1]), 3);
  const __m256i eightG = _mm256_slli_epi32(_mm256_set1_epi32(t.step[2]), 3);
  const __m256i eightB = _mm256_slli_epi32(_mm256_set1_epi32(t.step[3]), 3);
  OpaqueRows rows(target, t);
  OpaqueSpan spans[2];
  bool ready = rows.Span(t.rowBegin, &spans[0]);
  rows.Next();
  for (int row = t.rowBegin; row < t.rowEnd; ++row) {
    const OpaqueSpan& span = spans[(row - t.rowBegin) & 1];
    const bool here = ready;
    ready = row + 1 < t.rowEnd && rows.Span(row + 1, &spans[(row + 1 - t.rowBegin) & 1]);
    rows.Next();
    if (here) {
      uint32_t* color = target.color + span.offset;
      uint16_t* depth = target.depth + span.offset;
      const __m256i z0 = _mm256_set1_epi32(span.start[0]), r0 = _mm256_set1_epi32(span.start[1]);
      const __m256i g0 = _mm256_set1_epi32(span.start[2]), b0 = _mm256_set1_epi32(span.start[3]);
      if (span.planeSteps) {
        FillOpaqueAvx2(color, depth, span, _mm256_add_epi32(z0, rampZ), _mm256_add_epi32(r0, rampR),
                       _mm256_add_epi32(g0, rampG), _mm256_add_epi32(b0, rampB), eightZ, eightR, eightG, eightB);
      } else {
        const __m256i dz = _mm256_set1_epi32(span.delta[0]), dr = _mm256_set1_epi32(span.delta[1]);
        const __m256i dg = _mm256_set1_epi32(span.delta[2]), db = _mm256_set1_epi32(span.delta[3]);
        FillOpaqueAvx2(color, depth, span, _mm256_add_epi32(z0, _mm256_mullo_epi32(dz, ramp)),
                       _mm256_add_epi32(r0, _mm256_mullo_epi32(dr, ramp)),
                       _mm256_add_epi32(g0, _mm256_mullo_epi32(dg, ramp)),
                       _mm256_add_epi32(b0, _mm256_mullo_epi32(db, ramp)), _mm256_slli_epi32(dz, 3),
                       _mm256_slli_epi32(dr, 3), _mm256_slli_epi32(dg, 3), _mm256_slli_epi32(db, 3));
      }
    }
  }
}
#endif

#endif

using TriangleFunction = void (*)(const RenderTarget&, const PixelState&, const TriangleSetup&);

// the wider units may be used (a test seam turns them off)
bool wideRaster = true;
// where lines end, while a test seam records it (null: not recording)
std::vector<PixelPosition>* lineEnds = nullptr;

#if defined(STANDIN_SSE2_PATHS)
TriangleFunction PickOpaqueWalker() {
#if defined(STANDIN_AVX2_PATHS)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && wideRaster) return &WalkTriangleOpaqueAvx2;
#endif
  return &WalkTriangleOpaqueSse2;
}
#endif


template <DepthMode kDepth, bool kWrite>
TriangleFunction PickTriangleBlend(bool blend) {
  return blend ? &WalkTriangle<kDepth, kWrite, true> : &WalkTriangle<kDepth, kWrite, false>;
}

TriangleFunction PickTriangle(const PixelState& st, bool hasDepth) {
  if (!hasDepth || !st.depthTest) return PickTriangleBlend<DepthMode::Off, false>(st.blend);
  if (st.depthFunc == D3DCMP_LESSEQUAL) {
#if defined(STANDIN_SSE2_PATHS)
    if (st.depthWrite && !st.blend) return PickOpaqueWalker();
#endif
    return st.depthWrite ? PickTriangleBlend<DepthMode::LessEqual, true>(st.blend)
                         : PickTriangleBlend<DepthMode::LessEqual, false>(st.blend);
  }
  return st.depthWrite ? PickTriangleBlend<DepthMode::Any, true>(st.blend)
                       : PickTriangleBlend<DepthMode::Any, false>(st.blend);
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

void RasterizeTriangle(const RenderTarget& target, const PixelState& st, const RasterVertex& v0,
                       const RasterVertex& v1, const RasterVertex& v2) {
  Corner c[3] = {{Snap(v0.x), Snap(v0.y), &v0}, {Snap(v1.x), Snap(v1.y), &v1}, {Snap(v2.x), Snap(v2.y), &v2}};
  // twice the area in subpixels squared; zero covers nothing
  const int64_t area = TwiceArea(c[0], c[1], c[2]);
  if (area == 0) return;

  // sort top to bottom; each swap turns the corners' order round, and with it
  // the sign of the area the planes' gradients are divided by
  double areaPixels = static_cast<double>(area) / (double{kSubpixel} * kSubpixel);
  if (c[1].y < c[0].y) std::swap(c[0], c[1]), areaPixels = -areaPixels;
  if (c[2].y < c[1].y) std::swap(c[1], c[2]), areaPixels = -areaPixels;
  if (c[1].y < c[0].y) std::swap(c[0], c[1]), areaPixels = -areaPixels;
  TriangleSetup t;
  t.top = c[0], t.mid = c[1], t.bot = c[2];

  // rows whose centre lies in [top, bottom): a flat top edge is in, a flat bottom edge out
  t.rowBegin = std::max(static_cast<int>(CeilDiv(t.top.y, kSubpixel)), target.top);
  t.rowEnd = std::min(static_cast<int>(CeilDiv(t.bot.y, kSubpixel)), target.bottom);
  if (t.rowBegin >= t.rowEnd) return;
  t.midRow = static_cast<int>(std::clamp<int64_t>(CeilDiv(t.mid.y, kSubpixel), t.rowBegin, t.rowEnd));

  // which side the middle corner is on, seen along the long edge
  const int64_t side = (int64_t{t.bot.x} - t.top.x) * (int64_t{t.mid.y} - t.top.y) -
                       (int64_t{t.mid.x} - t.top.x) * (int64_t{t.bot.y} - t.top.y);
  t.midOnLeft = side > 0;

  const float values[3][5] = {
      {c[0].v->z * 65535.0f + 0.5f, c[0].v->r + 0.5f, c[0].v->g + 0.5f, c[0].v->b + 0.5f, c[0].v->a + 0.5f},
      {c[1].v->z * 65535.0f + 0.5f, c[1].v->r + 0.5f, c[1].v->g + 0.5f, c[1].v->b + 0.5f, c[1].v->a + 0.5f},
      {c[2].v->z * 65535.0f + 0.5f, c[2].v->r + 0.5f, c[2].v->g + 0.5f, c[2].v->b + 0.5f, c[2].v->a + 0.5f}};
  const float stepLimit[5] = {65536.0f, 256.0f, 256.0f, 256.0f, 256.0f};
  for (int k = 0; k < 5; ++k) {
    t.plane[k] = MakePlane(c[0], c[1], c[2], values[0][k], values[1][k], values[2][k], areaPixels);
    const float d = std::clamp(t.plane[k].dx, -stepLimit[k], stepLimit[k]);
    t.step[k] = static_cast<int32_t>(RoundToLong(d * static_cast<float>(1 << kShift[k])));
    t.valueLow[k] = std::min({values[0][k], values[1][k], values[2][k]});
    t.valueHigh[k] = std::max({values[0][k], values[1][k], values[2][k]});
  }
  PickTriangle(st, target.depth != nullptr)(target, st, t);
}

// ---------------------------------------------------------------------------
namespace {

void PlotPixel(const RenderTarget& target, const PixelState& st, int x, int y, float z, float r, float g,
               float b, float a) {
  const size_t offset = static_cast<size_t>(y) * target.width + static_cast<size_t>(x);
  SpanValues s{};
  s.z = ToFixed(z * 65535.0f + 0.5f, kDepthLow, kDepthHigh, kDepthShift);
  s.r = ToFixed(r + 0.5f, kColorLow, kColorHigh, kColorShift);
  s.g = ToFixed(g + 0.5f, kColorLow, kColorHigh, kColorShift);
  s.b = ToFixed(b + 0.5f, kColorLow, kColorHigh, kColorShift);
  s.a = ToFixed(a + 0.5f, kColorLow, kColorHigh, kColorShift);
  const bool hasDepth = target.depth != nullptr;
  PickSpan(st, hasDepth)(target.color + offset, hasDepth ? target.depth + offset : nullptr, 1, s, st);
}

}  // namespace

void RasterizeLine(const RenderTarget& target, const PixelState& st, const RasterVertex& v0,
                   const RasterVertex& v1) {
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
  if ((last - first) * step < 0) return;  // no centre passed
  const int majorLow = xMajor ? target.left : target.top;
  const int majorHigh = (xMajor ? target.right : target.bottom) - 1;

  // walk only the part of the major range inside the target
  int from = first, to = last;
  if (step > 0) {
    from = std::max(from, majorLow), to = std::min(to, majorHigh);
    if (from > to) return;
  } else {
    from = std::min(from, majorHigh), to = std::max(to, majorLow);
    if (from < to) return;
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
  SpanValues s;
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
  if (target.depth && st.depthTest && st.depthWrite && st.depthFunc == D3DCMP_LESSEQUAL && !st.blend) {
    // the minor coordinate moves one way only, so when both ends are on the
    // target every pixel between is too (the usual case) and goes unchecked
    const int minorLow = xMajor ? target.top : target.left;
    const int minorHigh = xMajor ? target.bottom : target.right;
    const int64_t minorEnd = minor + minorStep * (count - 1);
    const bool inside = (minor >> 32) >= minorLow && (minor >> 32) < minorHigh && (minorEnd >> 32) >= minorLow &&
                        (minorEnd >> 32) < minorHigh;
    const bool oneColour = s.dr == 0 && s.dg == 0 && s.db == 0;
    if (inside) {
      (oneColour ? &WalkLineOpaque<true, false> : &WalkLineOpaque<false, false>)(target, xMajor, from, step, count,
                                                                                 minor, minorStep, s);
    } else {
      (oneColour ? &WalkLineOpaque<true, true> : &WalkLineOpaque<false, true>)(target, xMajor, from, step, count,
                                                                              minor, minorStep, s);
    }
    return;
  }
  PickLine(st, target.depth != nullptr)(target, st, xMajor, from, step, count, minor, minorStep, s);
}

void RasterizePoint(const RenderTarget& target, const PixelState& st, const RasterVertex& v) {
  // a 1x1 square centred on the point, its corners snapped as a triangle's:
  // the pixel whose centre it covers, one on its left or top side included
  constexpr int32_t kHalf = kSubpixel / 2;
  const int px = static_cast<int>(CeilDiv(int64_t{Snap(v.x)} - kHalf, kSubpixel));
  const int py = static_cast<int>(CeilDiv(int64_t{Snap(v.y)} - kHalf, kSubpixel));
  if (px < target.left || px >= target.right || py < target.top || py >= target.bottom) return;
  PlotPixel(target, st, px, py, v.z, v.r, v.g, v.b, v.a);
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
