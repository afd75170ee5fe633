// The plain span kernels, one pixel a step, for every pixel state, the text
// kernel, and the choice of a kernel for a state (the wide one where it may
// be used).
// Depends on: the per-pixel writes (span_kernels.h), the wide kernel
// (span_kernels_wide.cpp), the wide-path switches (wide_paths.h).
#include "d3d9/span_kernels.h"

namespace standin::device {

namespace {

// the wider units may be used (a test seam turns them off)
bool wideKernels = true;

// The plain span kernel, one pixel a step, for every state.
template <DepthMode kDepth, bool kWrite, bool kBlend>
void FillSpan(uint32_t* color, uint16_t* depth, int n, const SpanStart& start, const SpanSteps& k,
              const PixelState& st, int) {
  ExactDepth z = start.z;
  uint32_t c[4] = {start.c[0], start.c[1], start.c[2], start.c[3]};
  for (int i = 0; i < n; ++i) {
    bool pass = true;
    if constexpr (kDepth != DepthMode::Off) {
      const uint16_t z16 = DepthOf(z.q);
      if constexpr (kDepth == DepthMode::LessEqual) pass = z16 <= depth[i];
      if constexpr (kDepth == DepthMode::Any) pass = DepthPasses(st.depthFunc, z16, depth[i]);
      if constexpr (kWrite) {
        if (pass) depth[i] = z16;
      }
      Step(z, k.dz, k.den);
    }
    if (pass) {
      if constexpr (kBlend) {
        color[i] = Blend(st, color[i], c[0] >> kColorShift, c[1] >> kColorShift, c[2] >> kColorShift,
                         c[3] >> kColorShift);
      } else {
        color[i] = Opaque(c[0], c[1], c[2]);
      }
    }
    for (int j = 0; j < 4; ++j) c[j] += k.dc[j];
  }
}

}  // namespace

// The common state's plain kernel without the general loop's per-pixel
// bookkeeping of alpha.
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


namespace {

template <DepthMode kDepth, bool kWrite>
SpanKernel PlainBlend(bool blend) {
  return blend ? &FillSpan<kDepth, kWrite, true> : &FillSpan<kDepth, kWrite, false>;
}

SpanKernel OpaqueSpanKernel() {
#if defined(STANDIN_AVX2_PATHS)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && wideKernels) return &FillSpanOpaqueAvx2;
#endif
  return &FillSpanOpaque;
}

}  // namespace

void AllowWideKernels(bool allow) { wideKernels = allow; }

namespace {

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

}  // namespace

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

SpanKernel PickSpanKernel(const PixelState& st, bool hasDepth) {
  if (!hasDepth || !st.depthTest) return PlainBlend<DepthMode::Off, false>(st.blend);
  if (st.depthFunc == D3DCMP_LESSEQUAL) {
    if (st.depthWrite && !st.blend) return OpaqueSpanKernel();
    return st.depthWrite ? PlainBlend<DepthMode::LessEqual, true>(st.blend)
                         : PlainBlend<DepthMode::LessEqual, false>(st.blend);
  }
  return st.depthWrite ? PlainBlend<DepthMode::Any, true>(st.blend) : PlainBlend<DepthMode::Any, false>(st.blend);
}

}  // namespace standin::device
