// Primitive set-up, the raster's first stage: each triangle, line and point
// is set up once, when it is drawn, into numbers that fix every pixel it
// covers and every value it writes there (tile_raster.cpp walks them over
// any tile and gets the same pixels and values there as over the whole
// viewport).
//
// Triangles: corners snapped to 1/256 pixel and sorted top to bottom; the
// rows and columns they can cover cut to the scissor; planes of depth,
// colour and alpha relative to the first corner, with fixed-point steps per
// pixel, and whether a span may step out of its value range (a sliver's
// steep gradients) so that only such triangles check each span's far end.
// Lines: GDI-style, one pixel per step of the major axis over the centres
// the line passes, an end's own pixel where the end lies in its diamond, the
// last pixel drawn unless LASTPIXEL is off; colour and depth interpolated
// along the line. A test seam records the pixel each line ends on.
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
  int last = static_cast<int>(step > 0 ? (lastPixel ? FloorDiv(A1, kSubpixel) : CeilDiv(A1, kSubpixel) - 1)
                                       : (lastPixel ? CeilDiv(A1, kSubpixel) : FloorDiv(A1, kSubpixel) + 1));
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
  if (blend) setup(s.a, s.da, v0.a, v1.a, 1.0f, kColorLow, kColorHigh, kColorShift);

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
    // an end whose minor coordinate lies off the target is no pixel of it
    const int endMinor = static_cast<int>((minor + minorStep * (count - 1)) >> 32);
    const int minorLow = xMajor ? target.top : target.left;
    const int minorHigh = (xMajor ? target.bottom : target.right) - 1;
    if (endMinor >= minorLow && endMinor <= minorHigh) {
      lineEnds->push_back(xMajor ? PixelPosition{last, endMinor} : PixelPosition{endMinor, last});
    }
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
