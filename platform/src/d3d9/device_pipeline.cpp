// The software device's fixed-function vertex pipeline: the viewport mapping,
// transform, per-vertex lighting in camera space, the stage-0 colour, clipping
// and culling, and the assembly of user-pointer draws into primitives for the
// frame's command list (command_list.cpp).
//
// Method, per draw: the state derived from render states, transforms and
// lights is rebuilt only when something changed since the last draw; each
// vertex of the draw is transformed, lit and given an outcode once; each
// primitive then takes the fast path (all corners inside the guard band:
// straight to the raster) or is clipped in double precision against the near
// and far planes and a guard band of kGuardPixels around the viewport, so no
// coordinate that reaches the raster is huge, infinite or NaN. A draw of one
// unlit line (the frame vectors are hundreds of them a frame) skips the
// per-draw buffer and context: its two ends go through the same transform
// and colour routines straight to the raster, or, when either end needs
// clipping, the general way. In a long run of such lines, on a device with
// several drawing threads, the draw only hands its ends' positions and
// colours to the command list, which puts them through those same routines
// and the same clipping (ProjectRawLine) on the drawing threads at the
// flush. A draw of many vertices has them processed on those threads when
// none of them is drawing, each vertex on its own; of many triangles, those
// that cannot draw (culled, not finite, outside a plane) are found there
// first, the others assembled in order here.
//
// Assembly: every other triangle of a strip is reversed, for culling only;
// flat shading gives a triangle its first vertex's colour in the draw's
// order (3i in a list, i in a strip, i + 1 in a fan). Each joint of a line
// strip is one pixel: every segment but the last is drawn without its last
// pixel, and the last one as LASTPIXEL says.
//
// Left out: vertex blending, point sprites and point size, fog, texture
// coordinates (no textures exist), stages after 0, spot lights beyond the
// usual cone formula.
//
// Choices where the platform leaves room:
// - The alpha of a lit colour is the diffuse material's alpha (or the
//   vertex's, when the diffuse colour comes from the vertex).
// - Stage 0 without a texture passes the diffuse colour on whenever its
//   operation reads the texture; SELECTARG1/SELECTARG2 and DISABLE give the
//   diffuse colour; MODULATE of two non-texture arguments squares it (per
//   vertex). Arguments other than the texture read as the diffuse colour.
// - The specular colour, when enabled, is added per vertex.
// - A singular world-view matrix gives non-finite normals; such colours clamp
//   to 0 (NaN) or 1 (infinity) instead of being undefined.
// - Any primitive with a corner that is not finite after transform is
//   dropped; so is a clipped polygon with a corner at w <= 0.
// - DrawIndexedPrimitiveUP takes 16-bit and 32-bit indices and skips a
//   primitive with an index outside [MinVertexIndex, MinVertexIndex +
//   NumVertices).
// - Counts above the device's limits (kMaxPrimitives, kMaxVertices) are
//   refused with D3DERR_INVALIDCALL, as a device reporting those caps does.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "d3d9/device_impl.h"
#include "d3d9/primitive_setup.h"
#include "d3d9/span_kernels.h"
#include "wide_paths.h"
#include "internal.h"

namespace standin::device {

namespace {

// wide enough that corners a few thousand pixels off the target reach the
// raster as given: a corner made by clipping is rounded to the subpixel grid,
// which moves a long edge by more than a pixel centre may lie from it
constexpr float kGuardPixels = 16384.0f;
constexpr UINT kMaxPrimitives = 0xFFFFF;
constexpr UINT kMaxVertices = 0xFFFFF;

// outcode bits: the planes a vertex lies outside of
enum : unsigned {
  kNear = 1u << 0,
  kFar = 1u << 1,
  kLeft = 1u << 2,
  kRight = 1u << 3,
  kTop = 1u << 4,
  kBottom = 1u << 5,
  kInvalid = 1u << 6,  // not finite: never drawn
};

float Clamp255(float v) {
  // NaN fails the first test and becomes 0
  return v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f;
}

void Multiply(D3DMATRIX& out, const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX p;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      p.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] +
                  a.m[r][3] * b.m[3][c];
    }
  }
  out = p;
}

D3DCOLORVALUE FromColor(DWORD c) {
  return {static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
          static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>(c >> 24) / 255.0f};
}

DWORD ReadColor(const BYTE* vertex, UINT offset) {
  DWORD c;
  std::memcpy(&c, vertex + offset, sizeof c);
  return c;
}

void ReadFloats(const BYTE* vertex, UINT offset, float* out, int n) {
  std::memcpy(out, vertex + offset, sizeof(float) * n);
}

// What stage 0 does to the diffuse colour when no texture is there: true when
// the operation multiplies the diffuse colour by itself.
bool StageSquares(DWORD op, DWORD arg1, DWORD arg2) {
  const bool readsTexture = (arg1 & 7) == D3DTA_TEXTURE || (arg2 & 7) == D3DTA_TEXTURE;
  return op == D3DTOP_MODULATE && !readsTexture;
}

float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Normalize3(float* v) {
  const float length = std::sqrt(Dot3(v, v));
  if (length > 0.0f) v[0] /= length, v[1] /= length, v[2] /= length;
}

// A corner during clipping: clip-space (or screen-space) position in double
// precision, colour channels 0..255.
struct ClipVertex {
  double x, y, z, w;
  float r, g, b, a;
};

ClipVertex Lerp(const ClipVertex& p, const ClipVertex& q, double t) {
  const float ft = static_cast<float>(t);
  return {p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.z + (q.z - p.z) * t,
          p.w + (q.w - p.w) * t, p.r + (q.r - p.r) * ft, p.g + (q.g - p.g) * ft,
          p.b + (q.b - p.b) * ft, p.a + (q.a - p.a) * ft};
}

// The planes of one draw: inside when a*x + b*y + c*z + d*w >= 0.
struct ClipPlanes {
  const double (*plane)[4];
  double Distance(int i, const ClipVertex& v) const {
    const double* p = plane[i];
    return p[0] * v.x + p[1] * v.y + p[2] * v.z + p[3] * v.w;
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// The viewport mapping
void Device::MapViewport() {
  ++transformVersion_;
  DerivedState::Screen& sc = derived_.screen;
  sc.x = static_cast<float>(viewport_.X), sc.y = static_cast<float>(viewport_.Y);
  sc.halfWidth = static_cast<float>(viewport_.Width) * 0.5f;
  sc.halfHeight = static_cast<float>(viewport_.Height) * 0.5f;
  sc.minZ = viewport_.MinZ, sc.depthRange = viewport_.MaxZ - viewport_.MinZ;
  sc.guardX = 1.0f + kGuardPixels / sc.halfWidth, sc.guardY = 1.0f + kGuardPixels / sc.halfHeight;
  sc.guardLeft = sc.x - kGuardPixels, sc.guardRight = sc.x + 2.0f * sc.halfWidth + kGuardPixels;
  sc.guardTop = sc.y - kGuardPixels, sc.guardBottom = sc.y + 2.0f * sc.halfHeight + kGuardPixels;
  sc.left = static_cast<int>(viewport_.X), sc.top = static_cast<int>(viewport_.Y);
  sc.right = sc.left + static_cast<int>(viewport_.Width);
  sc.bottom = sc.top + static_cast<int>(viewport_.Height);

  // clip planes in outcode bit order: near, far, left, right, top, bottom;
  // in clip space, and on the screen for pre-transformed vertices (the
  // guard band's size from the single-precision half sizes, as the draw's
  // own arithmetic has them, so both agree)
  const double gx = 1.0 + kGuardPixels / sc.halfWidth, gy = 1.0 + kGuardPixels / sc.halfHeight;
  const double clipRows[6][4] = {{0, 0, 1, 0},  {0, 0, -1, 1}, {1, 0, 0, gx},
                                 {-1, 0, 0, gx}, {0, -1, 0, gy}, {0, 1, 0, gy}};
  const double left = sc.x - kGuardPixels, right = sc.x + 2.0 * sc.halfWidth + kGuardPixels;
  const double top = sc.y - kGuardPixels, bottom = sc.y + 2.0 * sc.halfHeight + kGuardPixels;
  const double screenRows[6][4] = {{0, 0, 0, 1},      {0, 0, 0, 1},    {1, 0, 0, -left},
                                   {-1, 0, 0, right}, {0, 1, 0, -top}, {0, -1, 0, bottom}};
  std::copy(&clipRows[0][0], &clipRows[0][0] + 24, &sc.clipPlanes[0][0][0]);
  std::copy(&screenRows[0][0], &screenRows[0][0] + 24, &sc.clipPlanes[1][0][0]);
}

RenderTarget Device::Target() {
  RenderTarget target;
  target.color = Color();
  target.depth = depth_.empty() ? nullptr : depth_.data();
  target.width = width_;
  target.height = height_;
  const DerivedState::Screen& sc = derived_.screen;
  target.left = sc.left, target.top = sc.top, target.right = sc.right, target.bottom = sc.bottom;
  return target;
}

// ---------------------------------------------------------------------------
// Derived state
void Device::UpdateDerivedState() {
  ++transformVersion_;
  DerivedState& d = derived_;
  const DWORD* rs = renderStates_;

  Multiply(d.worldView, world_[0], view_);
  Multiply(d.worldViewProjection, d.worldView, projection_);

  // normals go by the inverse transpose of world-view: the cofactors over the determinant
  const auto& m = d.worldView.m;
  float cof[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
      cof[r][c] = m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1];
    }
  }
  const float det = m[0][0] * cof[0][0] + m[0][1] * cof[0][1] + m[0][2] * cof[0][2];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) d.normalMatrix[r][c] = cof[r][c] / det;
  }

  // lights, moved into camera space once per change
  d.lightCount = 0;
  for (const auto& [index, slot] : lights_) {
    if (!slot.enabled || d.lightCount == kMaxActiveLights) continue;
    const D3DLIGHT9& l = slot.light;
    DerivedState::ActiveLight& a = d.lights[d.lightCount++];
    a.type = l.Type;
    const auto& v = view_.m;
    const float p[3] = {l.Position.x, l.Position.y, l.Position.z};
    const float dir[3] = {l.Direction.x, l.Direction.y, l.Direction.z};
    for (int c = 0; c < 3; ++c) {
      a.position[c] = p[0] * v[0][c] + p[1] * v[1][c] + p[2] * v[2][c] + v[3][c];
      a.spotDirection[c] = dir[0] * v[0][c] + dir[1] * v[1][c] + dir[2] * v[2][c];
    }
    Normalize3(a.spotDirection);
    for (int c = 0; c < 3; ++c) a.direction[c] = -a.spotDirection[c];
    a.diffuse = l.Diffuse;
    a.specular = l.Specular;
    a.ambient = l.Ambient;
    a.range = l.Range;
    a.falloff = l.Falloff;
    a.a0 = l.Attenuation0;
    a.a1 = l.Attenuation1;
    a.a2 = l.Attenuation2;
    a.cosHalfTheta = std::cos(l.Theta * 0.5f);
    a.cosHalfPhi = std::cos(l.Phi * 0.5f);
  }

  d.lighting = rs[D3DRS_LIGHTING] != FALSE;
  d.specular = rs[D3DRS_SPECULARENABLE] != FALSE;
  d.normalize = rs[D3DRS_NORMALIZENORMALS] != FALSE;
  const DWORD* stage = stageStates_[0];
  d.squareColor = StageSquares(stage[D3DTSS_COLOROP], stage[D3DTSS_COLORARG1], stage[D3DTSS_COLORARG2]);
  d.squareAlpha = StageSquares(stage[D3DTSS_ALPHAOP], stage[D3DTSS_ALPHAARG1], stage[D3DTSS_ALPHAARG2]);

  PixelState& px = d.pixel;
  const bool hasDepth = !depth_.empty();
  px.depthTest = hasDepth && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
  px.depthWrite = px.depthTest && rs[D3DRS_ZWRITEENABLE] != FALSE;
  px.depthFunc = rs[D3DRS_ZFUNC];
  px.blend = rs[D3DRS_ALPHABLENDENABLE] != FALSE;
  px.srcBlend = rs[D3DRS_SRCBLEND];
  px.destBlend = rs[D3DRS_DESTBLEND];
  px.flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
  px.lastPixel = rs[D3DRS_LASTPIXEL] != FALSE;
  commands_.BindPixels(px, PickKernels(px, hasDepth));
  d.cullMode = rs[D3DRS_CULLMODE];
  d.fillMode = rs[D3DRS_FILLMODE];

  d.valid = true;
}

// ---------------------------------------------------------------------------
// Vertex processing
namespace {

struct LitColor {
  float r, g, b, a;
};

// emissive + Ma * (Ga + sum(atten * La)) + sum(Md * Ld * max(N.L, 0) * atten),
// plus the specular sum when enabled, all in camera space.
LitColor Light(const DerivedState& d, const D3DMATERIAL9& material, const DWORD* rs,
               const internal::VertexLayout& layout, const BYTE* vertex, const float* pc) {
  float n[3] = {0.0f, 0.0f, 0.0f};
  if (layout.normal != internal::kAbsent) {
    float on[3];
    ReadFloats(vertex, layout.normal, on, 3);
    for (int c = 0; c < 3; ++c) {
      n[c] = on[0] * d.normalMatrix[0][c] + on[1] * d.normalMatrix[1][c] + on[2] * d.normalMatrix[2][c];
    }
    if (d.normalize) Normalize3(n);
  }

  // material colours, from the vertex where the sources say so and it has them
  const bool colorVertex = rs[D3DRS_COLORVERTEX] != FALSE;
  auto source = [&](DWORD state, const D3DCOLORVALUE& fallback) {
    if (colorVertex && state == D3DMCS_COLOR1 && layout.diffuse != internal::kAbsent) {
      return FromColor(ReadColor(vertex, layout.diffuse));
    }
    if (colorVertex && state == D3DMCS_COLOR2 && layout.specular != internal::kAbsent) {
      return FromColor(ReadColor(vertex, layout.specular));
    }
    return fallback;
  };
  const D3DCOLORVALUE md = source(rs[D3DRS_DIFFUSEMATERIALSOURCE], material.Diffuse);
  const D3DCOLORVALUE ma = source(rs[D3DRS_AMBIENTMATERIALSOURCE], material.Ambient);
  const D3DCOLORVALUE me = source(rs[D3DRS_EMISSIVEMATERIALSOURCE], material.Emissive);
  const D3DCOLORVALUE ms = source(rs[D3DRS_SPECULARMATERIALSOURCE], material.Specular);

  const D3DCOLORVALUE ga = FromColor(rs[D3DRS_AMBIENT]);
  float amb[3] = {ga.r, ga.g, ga.b};
  float dif[3] = {0.0f, 0.0f, 0.0f};
  float spe[3] = {0.0f, 0.0f, 0.0f};
  float toEye[3] = {-pc[0], -pc[1], -pc[2]};
  Normalize3(toEye);

  for (int i = 0; i < d.lightCount; ++i) {
    const DerivedState::ActiveLight& light = d.lights[i];
    float l[3];
    float atten = 1.0f;
    if (light.type == D3DLIGHT_DIRECTIONAL) {
      l[0] = light.direction[0], l[1] = light.direction[1], l[2] = light.direction[2];
    } else {
      for (int c = 0; c < 3; ++c) l[c] = light.position[c] - pc[c];
      const float dist = std::sqrt(Dot3(l, l));
      // beyond its range a light adds nothing at all, ambient included
      if (!(dist <= light.range)) continue;
      if (dist > 0.0f) l[0] /= dist, l[1] /= dist, l[2] /= dist;
      atten = 1.0f / (light.a0 + light.a1 * dist + light.a2 * dist * dist);
      if (light.type == D3DLIGHT_SPOT) {
        const float rho = -Dot3(l, light.spotDirection);
        float spot = 1.0f;
        if (rho <= light.cosHalfPhi) {
          spot = 0.0f;
        } else if (rho <= light.cosHalfTheta) {
          const float t = (rho - light.cosHalfPhi) / (light.cosHalfTheta - light.cosHalfPhi);
          spot = light.falloff == 1.0f ? t : std::pow(t, light.falloff);
        }
        atten *= spot;
      }
    }
    amb[0] += atten * light.ambient.r;
    amb[1] += atten * light.ambient.g;
    amb[2] += atten * light.ambient.b;
    const float ndotl = Dot3(n, l);
    if (ndotl > 0.0f) {
      const float k = ndotl * atten;
      dif[0] += light.diffuse.r * k;
      dif[1] += light.diffuse.g * k;
      dif[2] += light.diffuse.b * k;
      if (d.specular) {
        float h[3] = {l[0] + toEye[0], l[1] + toEye[1], l[2] + toEye[2]};
        Normalize3(h);
        const float ndoth = Dot3(n, h);
        if (ndoth > 0.0f) {
          const float s = std::pow(ndoth, material.Power) * atten;
          spe[0] += light.specular.r * s;
          spe[1] += light.specular.g * s;
          spe[2] += light.specular.b * s;
        }
      }
    }
  }

  LitColor out;
  out.r = me.r + ma.r * amb[0] + md.r * dif[0];
  out.g = me.g + ma.g * amb[1] + md.g * dif[1];
  out.b = me.b + ma.b * amb[2] + md.b * dif[2];
  out.a = md.a;
  if (d.specular) {
    // each sum saturates on its own before the two are added
    auto sat = [](float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; };
    out.r = sat(out.r) + sat(ms.r * spe[0]);
    out.g = sat(out.g) + sat(ms.g * spe[1]);
    out.b = sat(out.b) + sat(ms.b * spe[2]);
  }
  return out;
}

// The colour a vertex leaves processing with: clamped, and squared when
// stage 0 multiplies the diffuse colour by itself.
// (`d`: the derived state, or a line's transform, which holds what this reads)
template <typename State>
STANDIN_FORCE_INLINE void StoreColor(const State& d, float r, float g, float b, float a,
                                     Device::ProcessedVertex* out) {
  r = Clamp255(r), g = Clamp255(g), b = Clamp255(b), a = Clamp255(a);
  if (d.squareColor) r = r * r / 255.0f, g = g * g / 255.0f, b = b * b / 255.0f;
  if (d.squareAlpha) a = a * a / 255.0f;
  out->r = r, out->g = g, out->b = b, out->a = a;
}

// Unlit: the vertex's own diffuse colour, or opaque white, and its specular
// colour when that is enabled (0 when not, which adds nothing).
STANDIN_FORCE_INLINE void UnlitColorWords(const DerivedState& d, const internal::VertexLayout& layout,
                                          const BYTE* vertex, uint32_t* diffuse, uint32_t* specular) {
  *diffuse = layout.diffuse != internal::kAbsent ? ReadColor(vertex, layout.diffuse) : 0xFFFFFFFFu;
  *specular = d.specular && layout.specular != internal::kAbsent ? ReadColor(vertex, layout.specular) : 0u;
}

// The colour those two leave processing with: their sum, the diffuse alpha.
// (`d`: the derived state, or a line's transform, which holds what this reads)
template <typename State>
STANDIN_FORCE_INLINE void StoreUnlitColor(const State& d, uint32_t c, uint32_t s, Device::ProcessedVertex* out) {
  const float r = static_cast<float>((c >> 16) & 0xFF) + static_cast<float>((s >> 16) & 0xFF);
  const float g = static_cast<float>((c >> 8) & 0xFF) + static_cast<float>((s >> 8) & 0xFF);
  const float b = static_cast<float>(c & 0xFF) + static_cast<float>(s & 0xFF);
  StoreColor(d, r, g, b, static_cast<float>(c >> 24), out);
}

STANDIN_FORCE_INLINE void UnlitColor(const DerivedState& d, const internal::VertexLayout& layout, const BYTE* vertex,
                                     Device::ProcessedVertex* out) {
  uint32_t c, s;
  UnlitColorWords(d, layout, vertex, &c, &s);
  StoreUnlitColor(d, c, s, out);
}

// A position through world-view-projection into clip space and, when it is
// inside every plane, onto the screen; returns its outcode. One routine for
// every draw, so that a line drawn on its own lands on exactly the pixels it
// would as part of a longer draw.
// (`d`: the derived state, or a line's transform, which holds what this reads)
template <typename State>
STANDIN_FORCE_INLINE unsigned Transform(const State& d, const float* pos, Device::ProcessedVertex* out) {
  const auto& t = d.worldViewProjection.m;
  const float x = pos[0], y = pos[1], z = pos[2];
  out->cx = x * t[0][0] + y * t[1][0] + z * t[2][0] + t[3][0];
  out->cy = x * t[0][1] + y * t[1][1] + z * t[2][1] + t[3][1];
  out->cz = x * t[0][2] + y * t[1][2] + z * t[2][2] + t[3][2];
  out->cw = x * t[0][3] + y * t[1][3] + z * t[2][3] + t[3][3];
  const float w = out->cw;
  if (!std::isfinite(out->cx) || !std::isfinite(out->cy) || !std::isfinite(out->cz) || !std::isfinite(w)) {
    return kInvalid;
  }
  const float guardX = d.screen.guardX, guardY = d.screen.guardY;
  unsigned code = 0;
  if (out->cz < 0.0f) code |= kNear;
  if (out->cz > w) code |= kFar;
  if (out->cx < -guardX * w) code |= kLeft;
  if (out->cx > guardX * w) code |= kRight;
  if (out->cy > guardY * w) code |= kTop;
  if (out->cy < -guardY * w) code |= kBottom;
  // inside every plane yet at w = 0: the eye itself, no screen position
  if (code == 0 && !(w > 0.0f)) code = kNear;
  if (code == 0) {
    const float inv = 1.0f / w;
    out->sx = d.screen.x + (out->cx * inv + 1.0f) * d.screen.halfWidth;
    out->sy = d.screen.y + (1.0f - out->cy * inv) * d.screen.halfHeight;
    out->sz = d.screen.minZ + out->cz * inv * d.screen.depthRange;
  }
  return code;
}

}  // namespace

namespace {

// a draw of at least this many vertices processes them on the drawing
// threads, when they are free, in jobs of this many
constexpr UINT kVerticesPerJob = 4096;

struct VertexJobs {
  Device* device;
  const BYTE* data;
  UINT stride, first, count;
};

}  // namespace

void Device::ProcessVertices(const BYTE* data, UINT stride, UINT first, UINT count) {
  if (!derived_.valid) UpdateDerivedState();
  if (processed_.size() < count) processed_.resize(count);
  if (count >= 2 * kVerticesPerJob && commands_.JobsRunNow()) {
    // each vertex on its own, so the jobs' shares change no bit
    VertexJobs jobs{this, data, stride, first, count};
    commands_.RunJobs(static_cast<int>((count + kVerticesPerJob - 1) / kVerticesPerJob), &ProcessVerticesJob, &jobs);
    return;
  }
  ProcessVertexRange(data, stride, first, 0, count);
}

void Device::ProcessVerticesJob(void* context, int index) {
  const VertexJobs& jobs = *static_cast<const VertexJobs*>(context);
  const UINT begin = static_cast<UINT>(index) * kVerticesPerJob;
  jobs.device->ProcessVertexRange(jobs.data, jobs.stride, jobs.first, begin,
                                  std::min(jobs.count, begin + kVerticesPerJob));
}

void Device::ProcessVertexRange(const BYTE* data, UINT stride, UINT first, UINT begin, UINT end) {
  const DerivedState& d = derived_;
  const DerivedState::Screen& sc = d.screen;
  const bool pretransformed = layout_.Pretransformed();
  const auto& wv = d.worldView.m;
  const bool lit = d.lighting && !pretransformed;

  for (UINT i = begin; i < end; ++i) {
    const BYTE* vertex = data + static_cast<size_t>(first + i) * stride;
    ProcessedVertex& out = processed_[i];
    float pos[4];
    ReadFloats(vertex, 0, pos, pretransformed ? 4 : 3);

    unsigned code = 0;
    if (pretransformed) {
      // already on the screen: x, y in pixels, z the depth
      out.cx = pos[0], out.cy = pos[1], out.cz = pos[2], out.cw = 1.0f;
      if (!std::isfinite(pos[0]) || !std::isfinite(pos[1]) || !std::isfinite(pos[2])) {
        code = kInvalid;
      } else {
        if (pos[0] < sc.guardLeft) code |= kLeft;
        if (pos[0] > sc.guardRight) code |= kRight;
        if (pos[1] < sc.guardTop) code |= kTop;
        if (pos[1] > sc.guardBottom) code |= kBottom;
        out.sx = pos[0], out.sy = pos[1];
        out.sz = std::clamp(pos[2], 0.0f, 1.0f);
      }
    } else {
      code = Transform(d, pos, &out);
    }
    out.outcode = code;

    // colour
    if (lit) {
      const float pc[3] = {
          pos[0] * wv[0][0] + pos[1] * wv[1][0] + pos[2] * wv[2][0] + wv[3][0],
          pos[0] * wv[0][1] + pos[1] * wv[1][1] + pos[2] * wv[2][1] + wv[3][1],
          pos[0] * wv[0][2] + pos[1] * wv[1][2] + pos[2] * wv[2][2] + wv[3][2],
      };
      const LitColor c = Light(d, material_, renderStates_, layout_, vertex, pc);
      StoreColor(d, c.r * 255.0f, c.g * 255.0f, c.b * 255.0f, c.a * 255.0f, &out);
    } else {
      UnlitColor(d, layout_, vertex, &out);
    }
  }
}

// ---------------------------------------------------------------------------
// Primitive assembly, clipping and culling
namespace {

using Processed = Device::ProcessedVertex;

struct DrawContext {
  CommandList* commands;
  const PixelState* pixel;
  bool lastPixel;  // LASTPIXEL, or off for the segments of a strip before its last
  DWORD cullMode;
  DWORD fillMode;
  bool pretransformed;
  ClipPlanes planes;
  const DerivedState::Screen* screen;
};

ClipVertex ToClip(const Processed& p) {
  return {p.cx, p.cy, p.cz, p.cw, p.r, p.g, p.b, p.a};
}

RasterVertex ToScreen(const Processed& p) { return {p.sx, p.sy, p.sz, p.r, p.g, p.b, p.a}; }

// Divides a clipped corner by w and maps it into the viewport; false when it
// has no finite screen position.
bool Project(const DrawContext& ctx, const ClipVertex& c, RasterVertex* s) {
  double x, y, z;
  if (ctx.pretransformed) {
    x = c.x, y = c.y, z = std::clamp(c.z, 0.0, 1.0);
  } else {
    if (!(c.w > 0.0)) return false;
    const DerivedState::Screen& sc = *ctx.screen;
    x = sc.x + (c.x / c.w + 1.0) * sc.halfWidth;
    y = sc.y + (1.0 - c.y / c.w) * sc.halfHeight;
    z = sc.minZ + std::clamp(c.z / c.w, 0.0, 1.0) * sc.depthRange;
  }
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return false;
  *s = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), c.r, c.g, c.b, c.a};
  return true;
}

// A triangle of no area on the screen has no winding: any culling drops it,
// whatever the fill mode.
bool Culled(DWORD cullMode, int64_t winding) {
  if (cullMode == D3DCULL_CCW) return winding <= 0;
  if (cullMode == D3DCULL_CW) return winding >= 0;
  return false;
}

// The screen ends of a line from `p` to `q`, clipped where it needs it;
// false when nothing of it is left.
bool ClipLineEnds(const DrawContext& ctx, const Processed& p, const Processed& q, RasterVertex* s0,
                  RasterVertex* s1) {
  if ((p.outcode | q.outcode) & kInvalid) return false;
  if ((p.outcode | q.outcode) == 0) {
    *s0 = ToScreen(p), *s1 = ToScreen(q);
    return true;
  }
  if (p.outcode & q.outcode) return false;
  // cut at each plane the ends straddle, always measuring from the end that
  // is inside, so a far-away end costs no precision at the cut
  ClipVertex a = ToClip(p), b = ToClip(q);
  const unsigned straddled = p.outcode | q.outcode;
  for (int i = 0; i < 6; ++i) {
    if (!(straddled & (1u << i))) continue;
    const double da = ctx.planes.Distance(i, a), db = ctx.planes.Distance(i, b);
    if (da < 0.0 && db < 0.0) return false;
    if (da < 0.0) a = Lerp(b, a, db / (db - da));
    else if (db < 0.0) b = Lerp(a, b, da / (da - db));
  }
  return Project(ctx, a, s0) && Project(ctx, b, s1);
}

void ClipLine(const DrawContext& ctx, const Processed& p, const Processed& q) {
  RasterVertex s0, s1;
  if (ClipLineEnds(ctx, p, q, &s0, &s1)) ctx.commands->Line(s0, s1, ctx.lastPixel);
}

// Clips a triangle that crosses planes in `straddled`; returns the corners left.
int ClipPolygon(const ClipPlanes& planes, unsigned straddled, ClipVertex* poly, int n) {
  ClipVertex scratch[16];
  ClipVertex* in = poly;
  ClipVertex* out = scratch;
  for (int i = 0; i < 6 && n > 0; ++i) {
    if (!(straddled & (1u << i))) continue;
    int m = 0;
    for (int k = 0; k < n; ++k) {
      const ClipVertex& cur = in[k];
      const ClipVertex& next = in[(k + 1) % n];
      const double dc = planes.Distance(i, cur), dn = planes.Distance(i, next);
      if (dc >= 0.0) out[m++] = cur;
      // the cut is measured from the corner inside, for precision and so that
      // an edge shared by two triangles is cut at the same point for both
      if (dc >= 0.0 && dn < 0.0) out[m++] = Lerp(cur, next, dc / (dc - dn));
      if (dc < 0.0 && dn >= 0.0) out[m++] = Lerp(next, cur, dn / (dn - dc));
    }
    n = m;
    std::swap(in, out);
  }
  if (in != poly) std::copy(in, in + n, poly);
  return n;
}

// `first` is the triangle's first vertex in the draw's order, whose colour
// flat shading gives the whole triangle (the corners may come reordered for
// the winding).
void ClipTriangle(const DrawContext& ctx, Processed p0, Processed p1, Processed p2, const Processed& first) {
  const unsigned any = p0.outcode | p1.outcode | p2.outcode;
  if (any & kInvalid) return;
  if (ctx.pixel->flat) {
    const float r = first.r, g = first.g, b = first.b, a = first.a;
    for (Processed* p : {&p0, &p1, &p2}) p->r = r, p->g = g, p->b = b, p->a = a;
  }
  if (any == 0) {
    const RasterVertex s0 = ToScreen(p0), s1 = ToScreen(p1), s2 = ToScreen(p2);
    // snapped once: culled by the snapped corners' winding, set up from them
    const SnappedTriangle snapped = SnapTriangle(s0, s1, s2);
    if (Culled(ctx.cullMode, snapped.twiceArea)) return;
    if (ctx.fillMode == D3DFILL_WIREFRAME) {
      ctx.commands->Line(s0, s1);
      ctx.commands->Line(s1, s2);
      ctx.commands->Line(s2, s0);
    } else if (ctx.fillMode == D3DFILL_POINT) {
      ctx.commands->Point(s0);
      ctx.commands->Point(s1);
      ctx.commands->Point(s2);
    } else {
      ctx.commands->Triangle(snapped);
    }
    return;
  }
  if (p0.outcode & p1.outcode & p2.outcode) return;

  ClipVertex poly[16] = {ToClip(p0), ToClip(p1), ToClip(p2)};
  const int n = ClipPolygon(ctx.planes, any, poly, 3);
  if (n < 3) return;
  RasterVertex screen[16];
  for (int i = 0; i < n; ++i) {
    if (!Project(ctx, poly[i], &screen[i])) return;
  }
  // the winding of what is left in front of the eye decides culling
  SnappedTriangle fan[14];
  int64_t winding = 0;
  for (int i = 1; i + 1 < n; ++i) {
    fan[i - 1] = SnapTriangle(screen[0], screen[i], screen[i + 1]);
    winding += fan[i - 1].twiceArea;
  }
  if (Culled(ctx.cullMode, winding)) return;

  if (ctx.fillMode == D3DFILL_WIREFRAME) {
    // the triangle's own edges, each clipped as a line
    ClipLine(ctx, p0, p1);
    ClipLine(ctx, p1, p2);
    ClipLine(ctx, p2, p0);
  } else if (ctx.fillMode == D3DFILL_POINT) {
    for (const Processed* p : {&p0, &p1, &p2}) {
      if (p->outcode == 0) ctx.commands->Point(ToScreen(*p));
    }
  } else {
    for (int i = 0; i + 2 < n; ++i) ctx.commands->Triangle(fan[i]);
  }
}

}  // namespace

namespace {

// The corners of a draw, through its indices if it has any; of its
// triangles in a list, a strip (every other one reversed, to keep one
// winding) or a fan.
struct DrawCorners {
  const Processed* v;
  const void* indexData;
  bool wideIndices;
  UINT minIndex, vertexCount;
  D3DPRIMITIVETYPE type;

  // the corner `k` of the draw, or null when its index is out of range
  const Processed* Corner(UINT k) const {
    if (!indexData) return &v[k];
    const UINT index = wideIndices ? UINT{static_cast<const DWORD*>(indexData)[k]}
                                   : UINT{static_cast<const WORD*>(indexData)[k]};
    if (index < minIndex || index - minIndex >= vertexCount) return nullptr;
    return &v[index - minIndex];
  }
  // triangle i's corners and its first vertex (3i in a list, i in a strip,
  // i + 1 in a fan); false when a corner is out of range
  bool Of(UINT i, const Processed** p0, const Processed** p1, const Processed** p2, const Processed** first) const {
    UINT a, b, c;
    if (type == D3DPT_TRIANGLELIST) {
      a = 3 * i, b = 3 * i + 1, c = 3 * i + 2;
    } else if (type == D3DPT_TRIANGLESTRIP) {
      a = (i & 1) ? i + 1 : i, b = (i & 1) ? i : i + 1, c = i + 2;
    } else {
      a = 0, b = i + 1, c = i + 2;
    }
    *p0 = Corner(a), *p1 = Corner(b), *p2 = Corner(c);
    *first = type == D3DPT_TRIANGLEFAN || (type == D3DPT_TRIANGLESTRIP && (i & 1)) ? *p1 : *p0;
    return *p0 && *p1 && *p2;
  }
};

// a draw of at least twice this many triangles has those that cannot draw
// found on the drawing threads, in jobs of this many
constexpr UINT kTrianglesPerJob = 4096;

// Marks which of a draw's triangles may draw: not those ClipTriangle drops
// before it records anything (a corner not finite, every corner outside one
// plane, or inside the guard band and culled by its snapped winding).
struct TriangleJobs {
  DrawCorners corners;
  DWORD cullMode;
  UINT count;
  uint8_t* keep;

  static void Run(void* context, int index) {
    const TriangleJobs& jobs = *static_cast<const TriangleJobs*>(context);
    const UINT begin = static_cast<UINT>(index) * kTrianglesPerJob;
    const UINT end = std::min(jobs.count, begin + kTrianglesPerJob);
    for (UINT i = begin; i < end; ++i) {
      const Processed *p0, *p1, *p2, *first;
      bool keep = jobs.corners.Of(i, &p0, &p1, &p2, &first);
      if (keep) {
        const unsigned any = p0->outcode | p1->outcode | p2->outcode;
        if (any & kInvalid) {
          keep = false;
        } else if (any == 0) {
          const RasterVertex s0 = ToScreen(*p0), s1 = ToScreen(*p1), s2 = ToScreen(*p2);
          keep = !Culled(jobs.cullMode, SnapTriangle(s0, s1, s2).twiceArea);
        } else {
          keep = (p0->outcode & p1->outcode & p2->outcode) == 0;
        }
      }
      jobs.keep[i] = keep;
    }
  }
};

}  // namespace

void Device::DrawProcessed(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* indexData, bool wideIndices,
                           UINT minIndex, UINT vertexCount) {
  DrawContext ctx;
  ctx.commands = &commands_;
  ctx.pixel = &derived_.pixel;
  ctx.lastPixel = derived_.pixel.lastPixel;
  ctx.cullMode = derived_.cullMode;
  ctx.fillMode = derived_.fillMode;
  ctx.pretransformed = layout_.Pretransformed();
  ctx.screen = &derived_.screen;
  ctx.planes.plane = derived_.screen.clipPlanes[ctx.pretransformed ? 1 : 0];

  const DrawCorners corners{processed_.data(), indexData, wideIndices, minIndex, vertexCount, type};

  switch (type) {
    case D3DPT_POINTLIST:
      for (UINT i = 0; i < primitiveCount; ++i) {
        const Processed* p = corners.Corner(i);
        if (p && p->outcode == 0) ctx.commands->Point(ToScreen(*p));
      }
      break;
    case D3DPT_LINELIST:
    case D3DPT_LINESTRIP: {
      // a strip's joints are drawn once: every segment but the last without
      // its last pixel, the last one as LASTPIXEL says
      DrawContext joint = ctx;
      joint.lastPixel = false;
      for (UINT i = 0; i < primitiveCount; ++i) {
        const UINT first = type == D3DPT_LINELIST ? 2 * i : i;
        const Processed* p = corners.Corner(first);
        const Processed* q = corners.Corner(first + 1);
        if (!p || !q) continue;
        const DrawContext& segment = type == D3DPT_LINESTRIP && i + 1 < primitiveCount ? joint : ctx;
        if (ctx.pixel->flat) {
          Processed flatEnd = *q;
          flatEnd.r = p->r, flatEnd.g = p->g, flatEnd.b = p->b, flatEnd.a = p->a;
          ClipLine(segment, *p, flatEnd);
        } else {
          ClipLine(segment, *p, *q);
        }
      }
      break;
    }
    case D3DPT_TRIANGLELIST:
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: {
      // a large draw's triangles that cannot draw (culled, not finite, or
      // outside one plane with every corner) are found on the drawing
      // threads when they are free, so that only the others come here
      const uint8_t* keep = nullptr;
      if (primitiveCount >= 2 * kTrianglesPerJob && ctx.cullMode != D3DCULL_NONE && commands_.JobsRunNow()) {
        if (keep_.size() < primitiveCount) keep_.resize(primitiveCount);
        TriangleJobs jobs{corners, ctx.cullMode, primitiveCount, keep_.data()};
        commands_.RunJobs(static_cast<int>((primitiveCount + kTrianglesPerJob - 1) / kTrianglesPerJob),
                          &TriangleJobs::Run, &jobs);
        keep = keep_.data();
      }
      for (UINT i = 0; i < primitiveCount; ++i) {
        if (keep && !keep[i]) continue;
        const Processed *p0, *p1, *p2, *first;
        if (corners.Of(i, &p0, &p1, &p2, &first)) ClipTriangle(ctx, *p0, *p1, *p2, *first);
      }
      break;
    }
    default:
      break;  // refused before it gets here
  }
}

bool Device::DrawOneLine(const BYTE* data, UINT stride) {
  const DerivedState& d = derived_;
  if (layout_.Pretransformed() || d.lighting) return false;
  if (lineTransformVersion_ != transformVersion_) {
    lineTransform_ = {d.worldViewProjection, d.screen, d.squareColor, d.squareAlpha};
    lineTransformVersion_ = transformVersion_;
  }
  if (RawLine* raw = commands_.NewRawLine(lineTransform_, transformVersion_)) {
    // handed over as it is: transformed, clipped and set up on the drawing
    // threads (ProjectRawLine), with what the general way would give it
    RawLine& line = *raw;
    for (int k = 0; k < 2; ++k) {
      const BYTE* vertex = data + static_cast<size_t>(k) * stride;
      ReadFloats(vertex, 0, line.position[k], 3);
      UnlitColorWords(d, layout_, vertex, &line.diffuse[k], &line.specular[k]);
    }
    if (d.pixel.flat) line.diffuse[1] = line.diffuse[0], line.specular[1] = line.specular[0];
    commands_.RecordRawLine();
    return true;
  }
  // the same processing as ProcessVertices, without its loop and buffer
  ProcessedVertex ends[2];
  for (int k = 0; k < 2; ++k) {
    const BYTE* vertex = data + static_cast<size_t>(k) * stride;
    float pos[3];
    ReadFloats(vertex, 0, pos, 3);
    // an end to clip or to drop goes the general way
    if (Transform(d, pos, &ends[k]) != 0) return false;
    UnlitColor(d, layout_, vertex, &ends[k]);
  }
  if (d.pixel.flat) ends[1].r = ends[0].r, ends[1].g = ends[0].g, ends[1].b = ends[0].b, ends[1].a = ends[0].a;
  commands_.Line(ToScreen(ends[0]), ToScreen(ends[1]));
  return true;
}

bool ProjectRawLine(const LineTransform& transform, const RawLine& line, RasterVertex* s0, RasterVertex* s1) {
  // the same processing as ProcessVertices and the same clipping as a draw's
  Processed ends[2];
  for (int k = 0; k < 2; ++k) {
    ends[k].outcode = Transform(transform, line.position[k], &ends[k]);
    StoreUnlitColor(transform, line.diffuse[k], line.specular[k], &ends[k]);
  }
  DrawContext ctx{};
  ctx.pretransformed = false;
  ctx.planes.plane = transform.screen.clipPlanes[0];
  ctx.screen = &transform.screen;
  return ClipLineEnds(ctx, ends[0], ends[1], s0, s1);
}

// ---------------------------------------------------------------------------
// Draw calls
namespace {

// Corners a draw reads for its primitives; 0 for an unknown type.
uint64_t CornerCount(D3DPRIMITIVETYPE type, UINT primitives) {
  const uint64_t n = primitives;
  switch (type) {
    case D3DPT_POINTLIST: return n;
    case D3DPT_LINELIST: return 2 * n;
    case D3DPT_LINESTRIP: return n + 1;
    case D3DPT_TRIANGLELIST: return 3 * n;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return n + 2;
    default: return 0;
  }
}

}  // namespace

// Both draws: running out of memory for the processed vertices or for the
// frame's command list fails the call instead of throwing out of the device
// (the primitives recorded before it stay).
HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                                UINT vertexStride) try {
  const uint64_t corners = CornerCount(type, primitiveCount);
  if (!inScene_ || !vertexData || corners == 0 || primitiveCount > kMaxPrimitives) {
    return D3DERR_INVALIDCALL;
  }
  if (!layoutDrawable_ || vertexStride < layout_.size) return D3DERR_INVALIDCALL;
  if (!derived_.valid) UpdateDerivedState();
  if (type == D3DPT_LINELIST && primitiveCount == 1 &&
      DrawOneLine(static_cast<const BYTE*>(vertexData), vertexStride)) {
    return D3D_OK;
  }
  ProcessVertices(static_cast<const BYTE*>(vertexData), vertexStride, 0, static_cast<UINT>(corners));
  DrawProcessed(type, primitiveCount, nullptr, false, 0, static_cast<UINT>(corners));
  return D3D_OK;
} catch (const std::bad_alloc&) {
  standin::internal::NoteOutOfMemory();
  return E_OUTOFMEMORY;
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex,
                                       UINT numVertices, UINT primitiveCount, const void* indexData,
                                       D3DFORMAT indexDataFormat, const void* vertexData,
                                       UINT vertexStride) try {
  const uint64_t corners = CornerCount(type, primitiveCount);
  if (!inScene_ || !vertexData || !indexData || corners == 0 || primitiveCount > kMaxPrimitives ||
      numVertices == 0 || numVertices > kMaxVertices ||
      uint64_t{minVertexIndex} + numVertices > uint64_t{kMaxVertices} + 1) {
    return D3DERR_INVALIDCALL;
  }
  if (indexDataFormat != D3DFMT_INDEX16 && indexDataFormat != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
  if (!layoutDrawable_ || vertexStride < layout_.size) return D3DERR_INVALIDCALL;
  if (!derived_.valid) UpdateDerivedState();
  ProcessVertices(static_cast<const BYTE*>(vertexData), vertexStride, minVertexIndex, numVertices);
  DrawProcessed(type, primitiveCount, indexData, indexDataFormat == D3DFMT_INDEX32, minVertexIndex, numVertices);
  return D3D_OK;
} catch (const std::bad_alloc&) {
  standin::internal::NoteOutOfMemory();
  return E_OUTOFMEMORY;
}

}  // namespace standin::device
