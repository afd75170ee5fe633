// The span kernels: how the pixels of one span (a run of a row) go through
// the depth test, the depth write and the blend into the colour and depth
// buffers. The plain kernels serve every state; for the common state (depth
// less-or-equal with writes, no blend) an eight-wide AVX2 kernel stands
// beside the plain one (span_kernels_wide.cpp) and is chosen once per state
// where the processor has it. Text has a kernel of its own, coverage
// blended in one colour. The per-pixel writes are here too, for the line
// walkers (tile_raster.cpp). Outside platform/src/d3d9/ only
// bench/raster_parts.cpp includes this, through command_list.h.
#pragma once

#include <cstdint>

#include "d3d9.h"
#include "d3d9/fixed_point.h"

namespace standin::device {

// How a pixel that passed the raster is written; fixed for one draw.
struct PixelState {
  bool depthTest = false;    // ZENABLE with a depth buffer
  bool depthWrite = false;   // ZWRITEENABLE with a depth buffer
  DWORD depthFunc = D3DCMP_LESSEQUAL;
  bool blend = false;        // ALPHABLENDENABLE
  DWORD srcBlend = D3DBLEND_ONE;
  DWORD destBlend = D3DBLEND_ZERO;
  bool flat = false;         // SHADEMODE flat: the first vertex's colour
  bool lastPixel = true;     // LASTPIXEL: a line's last pixel is drawn
};

// Fills `n` pixels from `color` and `depth` (null without a depth test) on;
// the next `room` pixels of the row, the span's own included, belong to the
// caller, so a kernel may read and write back unchanged pixels among them.
using SpanKernel = void (*)(uint32_t* color, uint16_t* depth, int n, const SpanStart& start,
                            const SpanSteps& steps, const PixelState& state, int room);

// The span kernel for one pixel state, chosen when the state changes.
SpanKernel PickSpanKernel(const PixelState& state, bool hasDepth);
// Whether kernels for the wider units may be picked from now on (a test seam
// turns them off; the device picks its kernels again when it changes).
void AllowWideKernels(bool allow);

// The common state's kernels: the plain one, and the AVX2 one beside it.
void FillSpanOpaque(uint32_t* color, uint16_t* depth, int n, const SpanStart& start, const SpanSteps& steps,
                    const PixelState& state, int room);
#if defined(STANDIN_AVX2_PATHS)
void FillSpanOpaqueAvx2(uint32_t* color, uint16_t* depth, int n, const SpanStart& start,
                        const SpanSteps& steps, const PixelState& state, int room);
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
// One pixel at a time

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

// One factor of the blend, 0..255 standing for 0..1.
inline uint32_t BlendFactor(DWORD factor, uint32_t srcChannel, uint32_t srcAlpha) {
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

inline uint32_t Blend(const PixelState& st, uint32_t dst, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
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


}  // namespace standin::device
