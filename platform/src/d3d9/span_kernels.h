// The kernels: how the pixels of a span (a run of a triangle's row) and of
// a line go through the depth test, the depth write and the blend into the
// colour and depth buffers, and the choice of the kernels for a pixel state.
// Every scalar loop writes its pixels through the one pixel operation below
// (WritePixel), made once for each combination of depth test, depth write
// and blend that matters. For the common state (depth less-or-equal with
// writes, no blend) an eight-wide AVX2 span kernel stands beside the plain
// one (span_kernels_wide.cpp) and is chosen once per state where the
// processor has it; in the web page a 128-bit SIMD one
// (span_kernels_simd128.cpp). Text has a kernel of its own, coverage blended in one
// colour. Nothing outside platform/src/d3d9/ includes this.
#pragma once

#include <cstdint>

#include "d3d9/raster_types.h"

namespace standin::device {

// The kernels for one pixel state, chosen when the state changes; its blend
// factors resolved (ResolveBlend) first.
Kernels PickKernels(const PixelState& state, bool hasDepth);
// srcBlend and destBlend into the sums the blend computes.
void ResolveBlend(PixelState& state);
// Whether kernels for the wider units may be picked from now on (a test seam
// turns them off; the device picks its kernels again when it changes).
void AllowWideKernels(bool allow);

// The common state's span kernels and triangle walks: the plain ones, and
// the AVX2 and 128-bit SIMD ones beside them.
void FillSpanOpaque(uint32_t* color, uint16_t* depth, int n, const SpanStart& start, const SpanSteps& steps,
                    const PixelState& state, int room);
void WalkTriangleOpaque(const DrawState& state, const Tile& tile, const TriangleSetup& triangle);
#if defined(STANDIN_AVX2_PATHS)
void FillSpanOpaqueAvx2(uint32_t* color, uint16_t* depth, int n, const SpanStart& start,
                        const SpanSteps& steps, const PixelState& state, int room);
// The common state's triangle walk with the AVX2 span loop inside.
void WalkTriangleOpaqueAvx2(const DrawState& state, const Tile& tile, const TriangleSetup& triangle);
#endif
#if defined(STANDIN_SIMD128_PATHS)
// (a point, the span kernel's one pixel, gains nothing from it)
void WalkTriangleOpaqueSimd128(const DrawState& state, const Tile& tile, const TriangleSetup& triangle);
#endif

// The text kernel: `n` pixels of 8-bit coverage (255 = covered) blended in
// `rgb`'s red, green and blue by coverage times `alpha` (0..255).
void BlendCoverage(uint32_t* color, const uint8_t* coverage, int n, uint32_t rgb, uint32_t alpha);
// The same for text under a depth test: each pixel of some weight (coverage
// times alpha) lies at depth 0, is tested by `state`'s function against
// `depth` and, when it passes, blended and (with depth writes) written there.
void BlendCoverageAtDepth(uint32_t* color, uint16_t* depth, const uint8_t* coverage, int n, uint32_t rgb,
                          uint32_t alpha, const PixelState& state);

// ---------------------------------------------------------------------------
// The pixel operation

inline bool DepthPasses(DWORD func, uint16_t z, uint16_t stored) {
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

// One resolved factor of the blend for a source channel and alpha (0..255),
// in the 32-bit arithmetic the blend sums in.
inline uint32_t FactorOf(const BlendFactor& f, uint32_t channel, uint32_t alpha) {
  return f.base + ((((channel & f.channel) + (alpha & f.alpha)) ^ f.negate) - f.negate);
}

// `dst` blended with the source channels (0..255) by the state's factors.
inline uint32_t Blend(const PixelState& st, uint32_t dst, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  const uint32_t src[3] = {r, g, b};
  const uint32_t dest[3] = {(dst >> 16) & 0xFF, (dst >> 8) & 0xFF, dst & 0xFF};
  uint32_t out[3];
  for (int c = 0; c < 3; ++c) {
    const uint32_t sf = FactorOf(st.source, src[c], a);
    const uint32_t df = FactorOf(st.destination, src[c], a);
    const uint32_t v = (src[c] * sf + dest[c] * df + 127) / 255;
    out[c] = v > 255 ? 255 : v;
  }
  return 0xFF000000u | (out[0] << 16) | (out[1] << 8) | out[2];
}

// An opaque pixel from colour channels in 16.16.
inline uint32_t Opaque(uint32_t r, uint32_t g, uint32_t b) {
  return 0xFF000000u | (r & 0x00FF0000u) | ((g >> 8) & 0x0000FF00u) | (b >> kColorShift);
}

enum class DepthMode { Off, LessEqual, Any };

// One pixel through the depth test, the depth write and the blend or the
// opaque write: depth `z` in 16-bit units, colour channels in 16.16;
// `depth` is null when kDepth is Off.
template <DepthMode kDepth, bool kWrite, bool kBlend>
inline void WritePixel(uint32_t* color, uint16_t* depth, uint16_t z, uint32_t r, uint32_t g, uint32_t b,
                       uint32_t a, const PixelState& st) {
  if constexpr (kDepth == DepthMode::LessEqual && kWrite && !kBlend) {
    // the common state without a branch: whether a line's pixel lies in
    // front changes from pixel to pixel as no predictor follows
    const uint16_t stored = *depth;
    const uint32_t old = *color;
    const bool pass = z <= stored;
    *depth = pass ? z : stored;
    *color = pass ? Opaque(r, g, b) : old;
    return;
  }
  if constexpr (kDepth == DepthMode::LessEqual) {
    if (!(z <= *depth)) return;
  }
  if constexpr (kDepth == DepthMode::Any) {
    if (!DepthPasses(st.depthFunc, z, *depth)) return;
  }
  if constexpr (kDepth != DepthMode::Off && kWrite) *depth = z;
  if constexpr (kBlend) {
    *color = Blend(st, *color, r >> kColorShift, g >> kColorShift, b >> kColorShift, a >> kColorShift);
  } else {
    *color = Opaque(r, g, b);
  }
}

}  // namespace standin::device
