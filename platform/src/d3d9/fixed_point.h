// The raster's numbers, shared by its stages: screen positions snapped to
// 1/256 pixel, attribute values in fixed point (depth 17.15, colour 16.16)
// with half a unit of headroom each way, and the exact integer divisions the
// set-up and the edge walks use. Outside platform/src/d3d9/ only
// bench/raster_parts.cpp includes this, through raster_types.h.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "wide_paths.h"
#if defined(STANDIN_SSE2_PATHS)
#include <emmintrin.h>
#endif

namespace standin::device {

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

// per attribute of a triangle's planes: depth, red, green, blue, alpha
constexpr float kLow[5] = {kDepthLow, kColorLow, kColorLow, kColorLow, kColorLow};
constexpr float kHigh[5] = {kDepthHigh, kColorHigh, kColorHigh, kColorHigh, kColorHigh};
constexpr int kShift[5] = {kDepthShift, kColorShift, kColorShift, kColorShift, kColorShift};
// the first value past the range: 65536 depth units, 256 colour units
constexpr int64_t kLimit[5] = {int64_t{65536} << kDepthShift, int64_t{256} << kColorShift,
                               int64_t{256} << kColorShift, int64_t{256} << kColorShift,
                               int64_t{256} << kColorShift};

// The fixed-point values of a line or a point at its first pixel and their
// steps per pixel: depth in 17.15, colour channels in 16.16. The value at
// pixel i is start + i * step in 32-bit wrapping arithmetic, however it is
// reached.
struct SpanValues {
  int32_t z, dz;
  int32_t r, dr, g, dg, b, db, a, da;
};

// A triangle's depth at one pixel, exactly: q + r / den in 1/256 of a depth
// unit (half a unit added, so the depth written is q >> 8, held to
// 0..65535), 0 <= r < den; q wraps in 32 bits (only pixels inside the
// triangle, where it is in range, are written).
struct ExactDepth {
  uint32_t q;
  int64_t r;
};

// The values of a triangle's span at its first pixel: depth exactly, red,
// green, blue and alpha in 16.16 (wrapping in 32 bits, as their steps do).
struct SpanStart {
  ExactDepth z;
  uint32_t c[4];
};

// How the values change from pixel to pixel along a row of one triangle:
// depth by an exact step `dz` over `den`, the colours by `dc`; for kernels
// eight pixels wide also the depth of pixel i of eight ahead of the first
// (its quotient and remainder) and eight pixels' step. The same for every
// span of the triangle.
struct SpanSteps {
  int64_t den;  // > 0
  ExactDepth dz;
  uint32_t dc[4];
  uint32_t laneQ[8];
  int64_t laneR[8];
  int32_t laneR32[8];  // laneR again where den <= kNarrowDen
  ExactDepth dz8;
};
// A den up to this keeps a remainder and a step's sum inside 31 bits.
constexpr int64_t kNarrowDen = int64_t{1} << 30;

// One exact step: z moved on by s (both remainders in [0, den)), without
// a branch: the carries of a row's or an edge's steps come in the pattern
// of its slope, which a predictor misses.
inline void Step(ExactDepth& z, const ExactDepth& s, int64_t den) {
  z.r += s.r - den;
  const int64_t stay = z.r >> 63;  // -1 when no carry
  z.r += den & stay;
  z.q += s.q + 1u + static_cast<uint32_t>(stay);
}

// The 16-bit depth of an exact value: its whole units, held to the range
// (a corner outside 0..1 is clamped here, pixel by pixel).
inline uint16_t DepthOf(uint32_t q) {
  const int32_t z = static_cast<int32_t>(q) >> 8;
  return static_cast<uint16_t>(z < 0 ? 0 : (z > 0xFFFF ? 0xFFFF : z));
}

// lrint, the current rounding mode's nearest, without the library's call
// (for |v| below 2^31)
inline long RoundToLong(float v) {
#if defined(STANDIN_SSE2_PATHS) && defined(__x86_64__)
  return _mm_cvtss_si64(_mm_set_ss(v));
#elif defined(__wasm__)
  // WebAssembly rounds to nearest, ties to even, alone: one instruction
  return static_cast<long>(__builtin_rintf(v));
#else
  return std::lrint(v);
#endif
}

inline int32_t Snap(float v) {
  v = std::clamp(v, -kCoordinateLimit, kCoordinateLimit);
  return static_cast<int32_t>(RoundToLong(v * static_cast<float>(kSubpixel)));
}

// floor(v) for |v| < 2^63 without the library's call
inline int64_t FloorToInt64(double v) {
  const int64_t i = static_cast<int64_t>(v);
  return i - (static_cast<double>(i) > v ? 1 : 0);
}

// floor(a / b) for b > 0 and |a| < 2^52 (all the raster's values are far
// below): a double division is within one of the answer, which the exact
// remainder then corrects; far cheaper than two 64-bit integer divisions.
inline int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = FloorToInt64(static_cast<double>(a) / static_cast<double>(b));
  const int64_t r = a - q * b;
  if (r < 0) --q;
  else if (r >= b) ++q;
  return q;
}

inline int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// floor(a / b) for b > 0, |a| < 2^52 and |a / b| < 2^50, from `inverse` (1 /
// b): the estimate is within a half of a / b, so the one correction of the
// exact remainder makes it exact; one division then serves all of a den's.
inline int64_t FloorDivBy(int64_t a, int64_t b, double inverse) {
  int64_t q = FloorToInt64(static_cast<double>(a) * inverse);
  const int64_t r = a - q * b;
  if (r < 0) --q;
  else if (r >= b) ++q;
  return q;
}

// a / b rounded towards zero, as the integer division, for |a| < 2^33 and
// 0 < b < 2^17 (the steps of a span or a line): the double quotient is within
// 2^-20 of the exact one, whose fraction, when it has one, is at least 2^-17
// from an integer, so truncating it gives the same integer; several times
// cheaper than a 64-bit division.
inline int32_t StepQuotient(int64_t a, int64_t b) {
  return static_cast<int32_t>(static_cast<int64_t>(static_cast<double>(a) / static_cast<double>(b)));
}

// `n` as a double, near enough for an estimate (within 2^-52 of it), without
// the library's call a 128-bit conversion makes: most of the raster's
// products fit in 64 bits, and the rest is two conversions.
inline double EstimateOf(__int128 n) {
  const uint64_t low = static_cast<uint64_t>(n);
  const int64_t high = static_cast<int64_t>(static_cast<unsigned __int128>(n) >> 64);
  if (high == (static_cast<int64_t>(low) >> 63)) return static_cast<double>(static_cast<int64_t>(low));
  return static_cast<double>(high) * 18446744073709551616.0 + static_cast<double>(low);
}

// floor(n / den) and its remainder for 0 < den < 2^52 and a quotient below
// 2^62, from an estimate by `inverse` (1 / den) that the exact remainder then
// corrects twice: the first estimate may be off by many units for a large
// n, the second by at most one. The result is exact whatever the estimate.
// After the first estimate the remainder is below 2^11 den + 2 den in
// magnitude (the estimate is within |n / den| 2^-51 + 1 of the quotient), so
// it and every product after it are exact in 64-bit wrapping arithmetic: no
// 128-bit multiplication and no 128-bit conversion.
inline ExactDepth DivideExactly(__int128 n, int64_t den, double inverse) {
  int64_t q = FloorToInt64(EstimateOf(n) * inverse);
  int64_t r = static_cast<int64_t>(static_cast<uint64_t>(n) - static_cast<uint64_t>(q) * static_cast<uint64_t>(den));
  const int64_t more = FloorToInt64(static_cast<double>(r) * inverse);
  q += more;
  r -= more * den;
  if (r < 0) {
    r += den, --q;
  } else if (r >= den) {
    r -= den, ++q;
  }
  return {static_cast<uint32_t>(static_cast<uint64_t>(q)), r};
}

inline int32_t ToFixed(float v, float low, float high, int shift) {
  v = v > low ? (v < high ? v : high) : low;  // NaN becomes `low`
  return static_cast<int32_t>(v * static_cast<float>(1 << shift));
}

// `v` advanced by `i` steps of `d`, wrapping as the kernels' sums do
inline int32_t Ahead(int32_t v, int32_t d, int i) {
  return static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(d) * static_cast<uint32_t>(i));
}

inline SpanValues AheadBy(const SpanValues& s, int i) {
  return {Ahead(s.z, s.dz, i), s.dz, Ahead(s.r, s.dr, i), s.dr, Ahead(s.g, s.dg, i), s.dg,
          Ahead(s.b, s.db, i), s.db, Ahead(s.a, s.da, i), s.da};
}

inline void Advance(SpanValues& s) { s = AheadBy(s, 1); }

}  // namespace standin::device
