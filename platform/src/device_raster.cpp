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
// Lines: GDI-style, one pixel per step of the major axis, the last pixel
// drawn; colour and depth interpolated along the line.
//
// Every loop is bounded by the target: rows and spans are cut to the scissor
// (the viewport) before they are walked, and the pipeline never hands over a
// corner outside its guard band or one that is not finite.
// Depends on: nothing but the C++ library.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "device_impl.h"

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

int32_t Snap(float v) {
  v = std::clamp(v, -kCoordinateLimit, kCoordinateLimit);
  return static_cast<int32_t>(std::lrint(v * static_cast<float>(kSubpixel)));
}

int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
  int64_t q = a / b;
  if ((a % b != 0) && (a < 0)) --q;
  return q;
}

int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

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

// The inner loop, made once for each combination that matters.
template <DepthMode kDepth, bool kWrite, bool kBlend>
void FillSpan(uint32_t* color, uint16_t* depth, int n, SpanValues s, const PixelState& st) {
  for (int i = 0; i < n; ++i) {
    const uint16_t z = static_cast<uint16_t>(s.z >> kDepthShift);
    bool pass = true;
    if constexpr (kDepth == DepthMode::LessEqual) pass = z <= depth[i];
    if constexpr (kDepth == DepthMode::Any) pass = DepthPasses(st.depthFunc, z, depth[i]);
    if (pass) {
      if constexpr (kWrite) depth[i] = z;
      if constexpr (kBlend) {
        color[i] = Blend(st, color[i], static_cast<uint32_t>(s.r >> kColorShift),
                         static_cast<uint32_t>(s.g >> kColorShift),
                         static_cast<uint32_t>(s.b >> kColorShift),
                         static_cast<uint32_t>(s.a >> kColorShift));
      } else {
        color[i] = 0xFF000000u | (static_cast<uint32_t>(s.r) & 0x00FF0000u) |
                   ((static_cast<uint32_t>(s.g) >> 8) & 0x0000FF00u) |
                   (static_cast<uint32_t>(s.b) >> kColorShift);
      }
    }
    s.z += s.dz, s.r += s.dr, s.g += s.dg, s.b += s.db, s.a += s.da;
  }
}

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
    q += stepQ;
    r -= stepR;
    if (r < 0) r += den, ++q;
  }
};

struct Corner {
  int32_t x, y;  // subpixels
  const ScreenVertex* v;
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
void RasterizeTriangle(const RenderTarget& target, const PixelState& st, const ScreenVertex& v0,
                       const ScreenVertex& v1, const ScreenVertex& v2) {
  Corner c[3] = {{Snap(v0.x), Snap(v0.y), &v0}, {Snap(v1.x), Snap(v1.y), &v1}, {Snap(v2.x), Snap(v2.y), &v2}};
  // twice the area in subpixels squared; zero covers nothing
  const int64_t area = (int64_t{c[1].x} - c[0].x) * (int64_t{c[2].y} - c[0].y) -
                       (int64_t{c[2].x} - c[0].x) * (int64_t{c[1].y} - c[0].y);
  if (area == 0) return;
  const double areaPixels = static_cast<double>(area) / (double{kSubpixel} * kSubpixel);

  // sort top to bottom
  if (c[1].y < c[0].y) std::swap(c[0], c[1]);
  if (c[2].y < c[1].y) std::swap(c[1], c[2]);
  if (c[1].y < c[0].y) std::swap(c[0], c[1]);
  const Corner& top = c[0];
  const Corner& mid = c[1];
  const Corner& bot = c[2];

  // rows whose centre lies in [top, bottom): a flat top edge is in, a flat bottom edge out
  int rowBegin = static_cast<int>(CeilDiv(top.y, kSubpixel));
  int rowEnd = static_cast<int>(CeilDiv(bot.y, kSubpixel));
  rowBegin = std::max(rowBegin, target.top);
  rowEnd = std::min(rowEnd, target.bottom);
  if (rowBegin >= rowEnd) return;

  // which side the middle corner is on: right of the long edge when the long edge is left
  const int64_t side = (int64_t{bot.x} - top.x) * (int64_t{mid.y} - top.y) -
                       (int64_t{mid.x} - top.x) * (int64_t{bot.y} - top.y);
  const bool midOnLeft = side > 0;

  const Plane pz = MakePlane(c[0], c[1], c[2], c[0].v->z * 65535.0f + 0.5f, c[1].v->z * 65535.0f + 0.5f,
                             c[2].v->z * 65535.0f + 0.5f, areaPixels);
  const Plane pr = MakePlane(c[0], c[1], c[2], c[0].v->r + 0.5f, c[1].v->r + 0.5f, c[2].v->r + 0.5f, areaPixels);
  const Plane pg = MakePlane(c[0], c[1], c[2], c[0].v->g + 0.5f, c[1].v->g + 0.5f, c[2].v->g + 0.5f, areaPixels);
  const Plane pb = MakePlane(c[0], c[1], c[2], c[0].v->b + 0.5f, c[1].v->b + 0.5f, c[2].v->b + 0.5f, areaPixels);
  const Plane pa = MakePlane(c[0], c[1], c[2], c[0].v->a + 0.5f, c[1].v->a + 0.5f, c[2].v->a + 0.5f, areaPixels);
  const int32_t dz = static_cast<int32_t>(std::lrint(std::clamp(pz.dx, -65536.0f, 65536.0f) * (1 << kDepthShift)));
  auto colorStep = [](float d) {
    return static_cast<int32_t>(std::lrint(std::clamp(d, -256.0f, 256.0f) * (1 << kColorShift)));
  };
  const int32_t dr = colorStep(pr.dx), dg = colorStep(pg.dx), db = colorStep(pb.dx), da = colorStep(pa.dx);

  const bool hasDepth = target.depth != nullptr;
  const SpanFunction fill = PickSpan(st, hasDepth);

  // the long edge runs the whole height; the short ones split at the middle corner
  EdgeWalker longEdge, shortEdge;
  longEdge.Start(top.x, top.y, bot.x, bot.y, rowBegin);
  const int midRow = static_cast<int>(std::clamp<int64_t>(CeilDiv(mid.y, kSubpixel), rowBegin, rowEnd));
  bool lowerHalf = rowBegin >= midRow;
  if (!lowerHalf) {
    shortEdge.Start(top.x, top.y, mid.x, mid.y, rowBegin);
  } else {
    shortEdge.Start(mid.x, mid.y, bot.x, bot.y, rowBegin);
  }

  for (int row = rowBegin; row < rowEnd; ++row) {
    if (!lowerHalf && row >= midRow) {
      lowerHalf = true;
      shortEdge.Start(mid.x, mid.y, bot.x, bot.y, row);
    }
    int64_t xl = midOnLeft ? shortEdge.q : longEdge.q;
    int64_t xr = midOnLeft ? longEdge.q : shortEdge.q;
    xl = std::max<int64_t>(xl, target.left);
    xr = std::min<int64_t>(xr, target.right);
    if (xl < xr) {
      const int n = static_cast<int>(xr - xl);
      const float fx = static_cast<float>(xl), fy = static_cast<float>(row);
      SpanValues s;
      s.z = ToFixed(pz.At(fx, fy), kDepthLow, kDepthHigh, kDepthShift);
      s.r = ToFixed(pr.At(fx, fy), kColorLow, kColorHigh, kColorShift);
      s.g = ToFixed(pg.At(fx, fy), kColorLow, kColorHigh, kColorShift);
      s.b = ToFixed(pb.At(fx, fy), kColorLow, kColorHigh, kColorShift);
      s.a = ToFixed(pa.At(fx, fy), kColorLow, kColorHigh, kColorShift);
      s.dz = dz, s.dr = dr, s.dg = dg, s.db = db, s.da = da;
      // a sliver's steep gradients could carry the span out of range: then
      // step between the clamped values at both ends instead
      const int64_t last = n - 1;
      auto inRange = [last](int32_t v, int32_t d, float low, float high, int shift) {
        const int64_t end = int64_t{v} + int64_t{d} * last;
        return end >= static_cast<int64_t>(low * (1 << shift)) && end <= static_cast<int64_t>(high * (1 << shift));
      };
      if (n > 1 && !(inRange(s.z, s.dz, kDepthLow, kDepthHigh, kDepthShift) &&
                     inRange(s.r, s.dr, kColorLow, kColorHigh, kColorShift) &&
                     inRange(s.g, s.dg, kColorLow, kColorHigh, kColorShift) &&
                     inRange(s.b, s.db, kColorLow, kColorHigh, kColorShift) &&
                     inRange(s.a, s.da, kColorLow, kColorHigh, kColorShift))) {
        const float ex = static_cast<float>(xr - 1);
        auto between = [last](int32_t start, int32_t end) {
          return static_cast<int32_t>((int64_t{end} - start) / last);
        };
        s.dz = between(s.z, ToFixed(pz.At(ex, fy), kDepthLow, kDepthHigh, kDepthShift));
        s.dr = between(s.r, ToFixed(pr.At(ex, fy), kColorLow, kColorHigh, kColorShift));
        s.dg = between(s.g, ToFixed(pg.At(ex, fy), kColorLow, kColorHigh, kColorShift));
        s.db = between(s.b, ToFixed(pb.At(ex, fy), kColorLow, kColorHigh, kColorShift));
        s.da = between(s.a, ToFixed(pa.At(ex, fy), kColorLow, kColorHigh, kColorShift));
      }
      const size_t offset = static_cast<size_t>(row) * target.width + static_cast<size_t>(xl);
      fill(target.color + offset, hasDepth ? target.depth + offset : nullptr, n, s, st);
    }
    longEdge.Next();
    shortEdge.Next();
  }
}

// ---------------------------------------------------------------------------
namespace {

void PlotPixel(const RenderTarget& target, const PixelState& st, SpanFunction fill, int x, int y,
               float z, float r, float g, float b, float a) {
  const size_t offset = static_cast<size_t>(y) * target.width + static_cast<size_t>(x);
  SpanValues s{};
  s.z = ToFixed(z * 65535.0f + 0.5f, kDepthLow, kDepthHigh, kDepthShift);
  s.r = ToFixed(r + 0.5f, kColorLow, kColorHigh, kColorShift);
  s.g = ToFixed(g + 0.5f, kColorLow, kColorHigh, kColorShift);
  s.b = ToFixed(b + 0.5f, kColorLow, kColorHigh, kColorShift);
  s.a = ToFixed(a + 0.5f, kColorLow, kColorHigh, kColorShift);
  fill(target.color + offset, target.depth ? target.depth + offset : nullptr, 1, s, st);
}

// The pixel whose centre is nearest, halves rounding up.
int NearestPixel(float v) { return static_cast<int>(std::floor(v + 0.5f)); }

}  // namespace

void RasterizeLine(const RenderTarget& target, const PixelState& st, const ScreenVertex& v0,
                   const ScreenVertex& v1) {
  const float x0 = std::clamp(v0.x, -kCoordinateLimit, kCoordinateLimit);
  const float y0 = std::clamp(v0.y, -kCoordinateLimit, kCoordinateLimit);
  const float x1 = std::clamp(v1.x, -kCoordinateLimit, kCoordinateLimit);
  const float y1 = std::clamp(v1.y, -kCoordinateLimit, kCoordinateLimit);
  const float dx = x1 - x0, dy = y1 - y0;
  const bool xMajor = std::fabs(dx) >= std::fabs(dy);

  // the major axis runs from the first end's pixel to the last end's, both drawn
  const float a0 = xMajor ? x0 : y0, a1 = xMajor ? x1 : y1;
  const float b0 = xMajor ? y0 : x0;
  const float slope = (a1 != a0) ? (xMajor ? dy : dx) / (a1 - a0) : 0.0f;
  const int first = NearestPixel(a0), last = NearestPixel(a1);
  const int step = last >= first ? 1 : -1;
  const int majorLow = xMajor ? target.left : target.top;
  const int majorHigh = (xMajor ? target.right : target.bottom) - 1;
  const int minorLow = xMajor ? target.top : target.left;
  const int minorHigh = (xMajor ? target.bottom : target.right) - 1;

  // walk only the part of the major range inside the target
  int from = first, to = last;
  if (step > 0) {
    from = std::max(from, majorLow), to = std::min(to, majorHigh);
    if (from > to) return;
  } else {
    from = std::min(from, majorHigh), to = std::max(to, majorLow);
    if (from < to) return;
  }
  const float span = a1 - a0;
  const SpanFunction fill = PickSpan(st, target.depth != nullptr);
  for (int i = from;; i += step) {
    const float along = static_cast<float>(i) - a0;
    const int minor = NearestPixel(b0 + slope * along);
    if (minor >= minorLow && minor <= minorHigh) {
      float t = span != 0.0f ? along / span : 0.0f;
      t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
      const int x = xMajor ? i : minor, y = xMajor ? minor : i;
      PlotPixel(target, st, fill, x, y, v0.z + (v1.z - v0.z) * t, v0.r + (v1.r - v0.r) * t,
                v0.g + (v1.g - v0.g) * t, v0.b + (v1.b - v0.b) * t, v0.a + (v1.a - v0.a) * t);
    }
    if (i == to) break;
  }
}

void RasterizePoint(const RenderTarget& target, const PixelState& st, const ScreenVertex& v) {
  const float x = std::clamp(v.x, -kCoordinateLimit, kCoordinateLimit);
  const float y = std::clamp(v.y, -kCoordinateLimit, kCoordinateLimit);
  const int px = NearestPixel(x), py = NearestPixel(y);
  if (px < target.left || px >= target.right || py < target.top || py >= target.bottom) return;
  PlotPixel(target, st, PickSpan(st, target.depth != nullptr), px, py, v.z, v.r, v.g, v.b, v.a);
}

}  // namespace standin::device
