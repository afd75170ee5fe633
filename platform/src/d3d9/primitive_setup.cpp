// Primitive set-up, the raster's first stage: each triangle, line and point
// is set up once, when it is drawn, into numbers that fix every pixel it
// covers and every value it writes there (tile_raster.cpp walks them over
// any tile and gets the same pixels and values there as over the whole
// viewport).
//
// Triangles: corners snapped to 1/256 pixel and sorted top to bottom; the
// rows and columns they can cover cut to the scissor; the depth plane
// through the snapped corners exactly, in integers, so that a pixel's depth
// is the plane's value at its centre whatever edge or tile its span starts
// from, and equal planes give equal depths (two triangles of equal depth
// along a column, or coplanar ones); colour and alpha planes in 16.16 from
// the first pixel the triangle can cover, stepped in integers, so that they
// too are the same at a pixel however it is reached.
// Lines: GDI-style, one pixel per step of the major axis over the centres
// the line passes, an end's own pixel where the end lies in its diamond, the
// last pixel drawn unless LASTPIXEL is off, and on the minor axis the
// nearest centre, a tie going to the upper or the left one whatever the
// direction (GDI's cosmetic lines), exactly, in integers; colour and depth
// interpolated along the line. No line set-up divides but for one packed
// division of both ends' positions along it. A test seam records the pixel each line ends on.
// Points: a 1x1 square centred on the point under the triangles' top-left
// rule, so exactly one pixel.
//
// Every result is cut to the target's scissor (the viewport), and the
// pipeline never hands over a corner outside its guard band or one that is
// not finite.
// Depends on: the raster's numbers (fixed_point.h), the line-end seam
// (device_testing.h).
#include "d3d9/primitive_setup.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "standin/device_testing.h"

namespace standin::device {

namespace {

// where lines end, while a test seam records it (null: not recording)
std::vector<PixelPosition>* lineEnds = nullptr;

struct Corner {
  int32_t x, y;  // subpixels
  const RasterVertex* v;
};

// floor and ceil of a subpixel coordinate's pixel
inline int64_t FloorPixel(int64_t a) { return a >> kSubpixelBits; }
inline int64_t CeilPixel(int64_t a) { return -((-a) >> kSubpixelBits); }

// a / b rounded towards zero, as the integer division, for |a| < 2^40 and
// 0 < b: by the inverse of b from a table (up to the largest target) and the
// exact remainder's correction, so no line divides for its steps
// (the table is made without the heap: lines are set up on the raster's
// threads, where a first allocation would give the thread an arena of its
// own, tens of megabytes of address space)
int32_t TruncatedQuotient(int64_t a, int64_t b) {
  constexpr int kInverses = 8193;
  struct Inverses {
    double of[kInverses];
    Inverses() {
      of[0] = 0.0;
      for (int i = 1; i < kInverses; ++i) of[i] = 1.0 / i;
    }
  };
  static const Inverses inverses;
  if (b >= kInverses) return StepQuotient(a, b);
  const int64_t magnitude = a < 0 ? -a : a;
  int64_t q = static_cast<int64_t>(static_cast<double>(magnitude) * inverses.of[b]);
  const int64_t r = magnitude - q * b;
  if (r < 0) --q;
  else if (r >= b) ++q;
  return static_cast<int32_t>(a < 0 ? -q : q);
}

// A corner's depth in 1/256 of a 16-bit unit, half a unit added; held to
// -2..2 (a pre-transformed corner may be far outside 0..1; the depth written
// is held to 0..1 at each pixel), so that every product of the set-up stays
// inside 64 bits.
int64_t CornerDepth(float z) {
  const float v = std::clamp(z * 65535.0f + 0.5f, -131072.0f, 131072.0f) * 256.0f;  // NaN: the low end
  // (floor by truncation and its correction, without the library's call)
  return v > -33554432.0f ? FloorToInt64(v) : -33554432;
}

}  // namespace

SnappedTriangle SnapTriangle(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2) {
  SnappedTriangle t{{Snap(v0.x), Snap(v1.x), Snap(v2.x)}, {Snap(v0.y), Snap(v1.y), Snap(v2.y)}, {&v0, &v1, &v2}, 0};
  t.twiceArea = (int64_t{t.x[1]} - t.x[0]) * (int64_t{t.y[2]} - t.y[0]) -
                (int64_t{t.x[2]} - t.x[0]) * (int64_t{t.y[1]} - t.y[0]);
  return t;
}

bool SetUpTriangle(const RenderTarget& target, const SnappedTriangle& snapped, TriangleSetup* out) {
  // zero area covers nothing
  if (snapped.twiceArea == 0) return false;
  Corner c[3] = {{snapped.x[0], snapped.y[0], snapped.v[0]},
                 {snapped.x[1], snapped.y[1], snapped.v[1]},
                 {snapped.x[2], snapped.y[2], snapped.v[2]}};

  // sort top to bottom
  if (c[1].y < c[0].y) std::swap(c[0], c[1]);
  if (c[2].y < c[1].y) std::swap(c[1], c[2]);
  if (c[1].y < c[0].y) std::swap(c[0], c[1]);
  TriangleSetup& t = *out;
  for (int i = 0; i < 3; ++i) t.x[i] = c[i].x, t.y[i] = c[i].y;

  // rows whose centre lies in [top, bottom): a flat top edge is in, a flat bottom edge out
  t.rowBegin = std::max(static_cast<int>(CeilPixel(t.y[0])), target.top);
  t.rowEnd = std::min(static_cast<int>(CeilPixel(t.y[2])), target.bottom);
  if (t.rowBegin >= t.rowEnd) return false;
  t.midRow = static_cast<int>(std::clamp<int64_t>(CeilPixel(t.y[1]), t.rowBegin, t.rowEnd));
  // columns whose centre lies in [left, right) of the corners
  const int32_t xMin = std::min({t.x[0], t.x[1], t.x[2]}), xMax = std::max({t.x[0], t.x[1], t.x[2]});
  t.columnBegin = std::max(static_cast<int>(CeilPixel(xMin)), target.left);
  t.columnEnd = std::min(static_cast<int>(CeilPixel(xMax)), target.right);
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
    k.laneR32[i] = k.den <= kNarrowDen ? static_cast<int32_t>(lane.r) : 0;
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
      // (held first and floored by truncation and its correction: the same
      // integer as floored and then held, without the library's call)
      const int64_t whole = FloorToInt64(std::clamp(v * kScale, -9.0e15, 9.0e15));
      return static_cast<uint32_t>(static_cast<uint64_t>(whole));
    };
    t.c0[j] = fixed(a0 + gx * px + gy * py);
    k.dc[j] = fixed(gx);
    t.dcRow[j] = fixed(gy);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Lines and points

bool SetUpLine(const RenderTarget& target, bool lastPixel, bool blend, const RasterVertex& v0,
               const RasterVertex& v1, LineSetup* out) {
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
    const int64_t pa = FloorPixel(a + kSubpixel / 2), pb = FloorPixel(b + kSubpixel / 2);
    *pixel = pa;
    return std::llabs(a - pa * kSubpixel) + std::llabs(b - pb * kSubpixel) < kSubpixel / 2;
  };
  int64_t startPixel = 0, endPixel = 0;
  const bool startInside = diamond(A0, B0, &startPixel);
  const bool endInside = diamond(A1, B1, &endPixel);
  const int first = static_cast<int>(startInside ? startPixel : step > 0 ? CeilPixel(A0) : FloorPixel(A0));
  int last = static_cast<int>(step > 0 ? (lastPixel ? FloorPixel(A1) : CeilPixel(A1) - 1)
                                       : (lastPixel ? CeilPixel(A1) : FloorPixel(A1) + 1));
  if (endInside) last = static_cast<int>(lastPixel ? endPixel : endPixel - step);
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

  // values at the first and the last pixel walked, stepped evenly between;
  // both ends' positions along the line in one division where SSE2 is (the
  // same quotients as two)
  float tFrom = 0.0f, tTo = 0.0f;
  if (span != 0.0f) {
#if defined(STANDIN_SSE2_PATHS)
    // the clamp to 0..1 without branches, which wait on the division and go
    // either way from line to line: max gives 0 for NaN, as the test does
    const __m128 t = _mm_div_ps(_mm_setr_ps(static_cast<float>(from) - a0, static_cast<float>(to) - a0, 0.0f, 0.0f),
                                _mm_set1_ps(span));
    const __m128 held = _mm_min_ps(_mm_max_ps(t, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    tFrom = _mm_cvtss_f32(held);
    tTo = _mm_cvtss_f32(_mm_shuffle_ps(held, held, 1));
#else
    const float t0 = (static_cast<float>(from) - a0) / span, t1 = (static_cast<float>(to) - a0) / span;
    tFrom = t0 > 0.0f ? (t0 < 1.0f ? t0 : 1.0f) : 0.0f;
    tTo = t1 > 0.0f ? (t1 < 1.0f ? t1 : 1.0f) : 0.0f;
#endif
  }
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
    delta = count > 1 && end != start ? TruncatedQuotient(int64_t{end} - start, count - 1) : 0;
  };
  setup(s.z, s.dz, v0.z, v1.z, 65535.0f, kDepthLow, kDepthHigh, kDepthShift);
  setup(s.r, s.dr, v0.r, v1.r, 1.0f, kColorLow, kColorHigh, kColorShift);
  setup(s.g, s.dg, v0.g, v1.g, 1.0f, kColorLow, kColorHigh, kColorShift);
  setup(s.b, s.db, v0.b, v1.b, 1.0f, kColorLow, kColorHigh, kColorShift);
  // alpha counts only where it is blended
  s.a = s.da = 0;
  if (blend) setup(s.a, s.da, v0.a, v1.a, 1.0f, kColorLow, kColorHigh, kColorShift);

  // the minor coordinate of each pixel: the nearest centre to where the line
  // crosses the pixel's row (x-major) or column (y-major), and where it
  // passes exactly halfway between two, the one of the lower coordinate, the
  // upper pixel or the left one, whatever the line's direction (GDI's rule
  // for cosmetic lines): ceil((b - 1/2 pixel) / 1 pixel) of the crossing b,
  // exactly, as the fraction n / den stepped like a triangle's edge
  const int64_t D = A1 - A0, dB = B1 - B0;
  const int64_t sign = D < 0 ? -1 : 1;
  const int64_t den = D != 0 ? kSubpixel * D * sign : kSubpixel;
  const int64_t num = D != 0 ? ((B0 - kSubpixel / 2) * D + (int64_t{from} * kSubpixel - A0) * dB) * sign
                             : B0 - kSubpixel / 2;
  const int64_t numStep = D != 0 ? int64_t{kSubpixel} * dB * sign * step : 0;
  // |numStep| <= den, as |dB| <= |D|: its quotient is -1, 0 or 1
  const int64_t stepQ = numStep == den ? 1 : numStep < 0 ? -1 : 0;
  // the first pixel's: its crossing lies within two pixels of the first end
  // when the walk starts there; else (a line entering the target) divided
  int64_t q = from == first ? CeilPixel(B0 - kSubpixel / 2) : CeilDiv(num, den);
  int64_t r = q * den - num;
  while (r < 0) r += den, ++q;
  while (r >= den) r -= den, --q;
  out->xMajor = xMajor;
  out->first = from;
  out->step = step;
  out->count = count;
  out->minorQ = q;
  out->minorR = r;
  out->den = den;
  out->numStep = numStep;
  out->stepQ = stepQ;
  out->stepR = numStep - stepQ * den;
  // the minor coordinate moves one way only, from the first pixel's to one
  // within two pixels of the last end's
  const int64_t endLow = CeilPixel(B1 - 3 * kSubpixel), endHigh = CeilPixel(B1 + 2 * kSubpixel);
  out->minorLow = static_cast<int>(std::clamp<int64_t>(std::min(q, endLow), INT32_MIN / 2, INT32_MAX / 2));
  out->minorHigh = static_cast<int>(std::clamp<int64_t>(std::max(q, endHigh) + 1, INT32_MIN / 2, INT32_MAX / 2));
  // the pixels it can touch, cut to the target: none, and it is not drawn
  const int majorBegin = std::min(from, to), majorEnd = std::max(from, to) + 1;
  Tile& box = out->box;
  box.left = std::max(xMajor ? majorBegin : out->minorLow, target.left);
  box.right = std::min(xMajor ? majorEnd : out->minorHigh, target.right);
  box.top = std::max(xMajor ? out->minorLow : majorBegin, target.top);
  box.bottom = std::min(xMajor ? out->minorHigh : majorEnd, target.bottom);
  if (box.left >= box.right || box.top >= box.bottom) return false;
  if (lineEnds != nullptr && to == last) {
    // an end whose minor coordinate lies off the target is no pixel of it
    const int endMinor = static_cast<int>(MinorAt(*out, count - 1).q);
    const int targetLow = xMajor ? target.top : target.left;
    const int targetHigh = (xMajor ? target.bottom : target.right) - 1;
    if (endMinor >= targetLow && endMinor <= targetHigh) {
      lineEnds->push_back(xMajor ? PixelPosition{last, endMinor} : PixelPosition{endMinor, last});
    }
  }
  return true;
}

Tile LineBound(const RenderTarget& target, const RasterVertex& v0, const RasterVertex& v1) {
  // set-up walks the major axis between the ends' pixels, and the minor
  // coordinate stays within three pixels of the ends' (SetUpLine); four
  // pixels each way hold both, and one more the truncation below (cheaper
  // than the library's floor)
  constexpr float kMargin = 5.0f;
  auto low = [&](float a, float b) {
    return static_cast<int>(std::clamp(std::min(a, b), -kCoordinateLimit, kCoordinateLimit) - kMargin);
  };
  auto high = [&](float a, float b) {
    return static_cast<int>(std::clamp(std::max(a, b), -kCoordinateLimit, kCoordinateLimit) + kMargin) + 1;
  };
  Tile box{target.left, target.top, target.right, target.bottom};
  // an end that is no number bounds nothing: the bound is the whole target,
  // and set-up decides what it draws
  if (!std::isnan(v0.x) && !std::isnan(v0.y) && !std::isnan(v1.x) && !std::isnan(v1.y)) {
    box.left = std::max(low(v0.x, v1.x), target.left);
    box.right = std::min(high(v0.x, v1.x), target.right);
    box.top = std::max(low(v0.y, v1.y), target.top);
    box.bottom = std::min(high(v0.y, v1.y), target.bottom);
  }
  if (box.left >= box.right || box.top >= box.bottom) box = {};
  return box;
}

bool LineEndsRecorded() { return lineEnds != nullptr; }

bool SetUpPoint(const RenderTarget& target, const RasterVertex& v, PointSetup* out) {
  // a 1x1 square centred on the point, its corners snapped as a triangle's:
  // the pixel whose centre it covers, one on its left or top side included
  constexpr int32_t kHalf = kSubpixel / 2;
  const int px = static_cast<int>(CeilPixel(int64_t{Snap(v.x)} - kHalf));
  const int py = static_cast<int>(CeilPixel(int64_t{Snap(v.y)} - kHalf));
  if (px < target.left || px >= target.right || py < target.top || py >= target.bottom) return false;
  out->x = px, out->y = py;
  SpanStart& s = out->start;
  s.z = {static_cast<uint32_t>(ToFixed(v.z * 65535.0f + 0.5f, kDepthLow, kDepthHigh, 8)), 0};
  const float* colour = &v.r;
  for (int j = 0; j < 4; ++j) {
    s.c[j] = static_cast<uint32_t>(ToFixed(colour[j] + 0.5f, kColorLow, kColorHigh, kColorShift));
  }
  return true;
}

}  // namespace standin::device

namespace standin {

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
