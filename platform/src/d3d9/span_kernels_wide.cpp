// The wide span kernel: the common state (depth less-or-equal with writes,
// no blend) eight pixels a step with AVX2, depth exactly as the plain
// kernel steps it, compiled for AVX2 alone and
// picked at run time where the processor has it (span_kernels.cpp), as a
// span kernel and inside the triangle walk (triangle_walk.h). It
// writes the same bits as the plain FillSpanOpaque, which the tests compare
// it with pixel for pixel, and it measures faster (bench_device).
// Depends on: the wide-path switches (wide_paths.h).
#include "d3d9/span_kernels.h"
#include "d3d9/triangle_walk.h"

#if defined(STANDIN_AVX2_PATHS)
#include <immintrin.h>

namespace standin::device {

namespace {

// Carries the depth remainders of eight pixels (even pixels' in one
// register, odd pixels' in the other) back under den: -1 in the 32-bit lane
// of each pixel that carried, in pixel order.
__attribute__((target("avx2"), always_inline)) inline __m256i CarryAvx2(__m256i& even, __m256i& odd,
                                                                      const __m256i& den,
                                                                      const __m256i& denLess1) {
  const __m256i ce = _mm256_cmpgt_epi64(even, denLess1), co = _mm256_cmpgt_epi64(odd, denLess1);
  even = _mm256_sub_epi64(even, _mm256_and_si256(ce, den));
  odd = _mm256_sub_epi64(odd, _mm256_and_si256(co, den));
  return _mm256_blend_epi32(ce, _mm256_slli_epi64(co, 32), 0xAA);
}

// One group of eight pixels from `i` on; `pass` limits it to the span's.
// Pixels masked off are written back as they were read. A span's last,
// partial group (kPartial) always blends with what is there, so that the
// test whether all eight passed sees only whole groups, which a mesh drawn
// once passes nearly always.
// The constants of a group's colour, made once per triangle (a span's
// loop has no register left to keep them in, and made again per row they
// cost as much as a group's colour).
struct ColourMasks {
  __m256i green, opaque;
};

template <bool kPartial>
__attribute__((target("avx2"), always_inline)) inline void FillGroupAvx2(uint32_t* color, uint16_t* depth, int i,
                                                                       const __m256i& q, const __m256i& r,
                                                                       const __m256i& g, const __m256i& b,
                                                                       __m128i pass, const ColourMasks& masks) {
  // 16-bit depth: whole units, held to 0..65535 by the saturating pack
  const __m256i zs = _mm256_srai_epi32(q, 8);
  const __m128i z16 = _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(zs, zs), 0x08));
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth + i));
  pass = _mm_and_si128(pass, _mm_cmpeq_epi16(_mm_max_epu16(z16, d), d));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(depth + i), _mm_blendv_epi8(d, z16, pass));
  // Opaque(r, g, b): green and blue in the lower half of each pixel, red's
  // upper half over the other's (whose upper half is zero), alpha over that
  const __m256i greenBlue =
      _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(g, 8), masks.green), _mm256_srli_epi32(b, kColorShift));
  const __m256i c = _mm256_or_si256(_mm256_blend_epi16(greenBlue, r, 0xAA), masks.opaque);
  __m256i* out = reinterpret_cast<__m256i*>(color + i);
  if (!kPartial && _mm_movemask_epi8(pass) == 0xFFFF) {
    // all eight in front (the usual case for a mesh drawn once): no need
    // to read what is there
    _mm256_storeu_si256(out, c);
  } else {
    const __m256i old = _mm256_loadu_si256(out);
    _mm256_storeu_si256(out, _mm256_blendv_epi8(old, c, _mm256_cvtepi16_epi32(pass)));
  }
}

// The depth of eight pixels, exactly: the quotients in one register and the
// remainders in 32-bit lanes where the triangle's den allows (the usual
// case), else in 64-bit lanes, even pixels' in one register and odd ones' in
// the other, so that their carries interleave back into pixel order. What
// does not change along a triangle's spans (DepthSteps) is made once per
// triangle; each span starts its lanes (DepthLanes) from it.
template <bool kNarrow>
struct DepthSteps;
template <bool kNarrow>
struct DepthLanes;

template <>
struct DepthSteps<true> {
  __m256i laneQ, laneR, den, denLess1, stepQ, stepR;
  __attribute__((target("avx2"), always_inline)) explicit DepthSteps(const SpanSteps& k) {
    den = _mm256_set1_epi32(static_cast<int>(k.den));
    denLess1 = _mm256_set1_epi32(static_cast<int>(k.den - 1));
    laneR = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(k.laneR32));
    laneQ = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(k.laneQ));
    stepQ = _mm256_set1_epi32(static_cast<int>(k.dz8.q));
    stepR = _mm256_set1_epi32(static_cast<int>(k.dz8.r));
  }
};

template <>
struct DepthLanes<true> {
  const DepthSteps<true>& k;
  __m256i q, r;
  __attribute__((target("avx2"), always_inline)) DepthLanes(const ExactDepth& start, const DepthSteps<true>& steps)
      : k(steps) {
    r = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(start.r)), k.laneR);
    q = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(start.q)), k.laneQ);
    Carry();
  }
  __attribute__((target("avx2"), always_inline)) DepthLanes(const DepthSteps<true>& steps, __m256i q0, __m256i r0)
      : k(steps), q(q0), r(r0) {}
  __attribute__((target("avx2"), always_inline)) void Carry() {
    const __m256i c = _mm256_cmpgt_epi32(r, k.denLess1);
    r = _mm256_sub_epi32(r, _mm256_and_si256(c, k.den));
    q = _mm256_sub_epi32(q, c);
  }
  __attribute__((target("avx2"), always_inline)) void Next() {
    r = _mm256_add_epi32(r, k.stepR);
    q = _mm256_add_epi32(q, k.stepQ);
    Carry();
  }
  __attribute__((target("avx2"), always_inline)) int64_t FirstR() const { return _mm256_cvtsi256_si32(r); }
};

// The lanes of the left edge's pixel of the row being walked (its group of
// eight from there), stepped row by row by the edge's two exact steps.
template <bool kNarrow>
struct EdgeDepth;

template <>
struct EdgeDepth<true> {
  __m256i q, r;
  __m256i stepQ[2], stepR[2];
  __attribute__((target("avx2"), always_inline)) void Start(const ExactDepth& z, const ExactDepth (&steps)[2],
                                                            const DepthSteps<true>& k) {
    const DepthLanes<true> lanes(z, k);
    q = lanes.q, r = lanes.r;
    for (int m = 0; m < 2; ++m) {
      stepQ[m] = _mm256_set1_epi32(static_cast<int>(steps[m].q));
      stepR[m] = _mm256_set1_epi32(static_cast<int>(steps[m].r));
    }
  }
  __attribute__((target("avx2"), always_inline)) void Next(int64_t more, const DepthSteps<true>& k) {
    r = _mm256_add_epi32(r, stepR[more]);
    q = _mm256_add_epi32(q, stepQ[more]);
    const __m256i c = _mm256_cmpgt_epi32(r, k.denLess1);
    r = _mm256_sub_epi32(r, _mm256_and_si256(c, k.den));
    q = _mm256_sub_epi32(q, c);
  }
  __attribute__((target("avx2"), always_inline)) DepthLanes<true> Lanes(const DepthSteps<true>& k) const {
    return DepthLanes<true>(k, q, r);
  }
  __attribute__((target("avx2"), always_inline)) ExactDepth First() const {
    return {static_cast<uint32_t>(_mm256_cvtsi256_si32(q)), _mm256_cvtsi256_si32(r)};
  }
};

template <>
struct DepthSteps<false> {
  __m256i laneQ, laneEven, laneOdd, den, denLess1, stepQ, stepR;
  __attribute__((target("avx2"), always_inline)) explicit DepthSteps(const SpanSteps& k) {
    den = _mm256_set1_epi64x(k.den);
    denLess1 = _mm256_set1_epi64x(k.den - 1);
    const __m256i laneR0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(k.laneR));
    const __m256i laneR1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(k.laneR + 4));
    // even pixels (0, 2, 4, 6) and odd ones: unpacking takes 128-bit halves,
    // (0, 4, 2, 6), put in order
    laneEven = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(laneR0, laneR1), 0xD8);
    laneOdd = _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(laneR0, laneR1), 0xD8);
    laneQ = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(k.laneQ));
    stepQ = _mm256_set1_epi32(static_cast<int>(k.dz8.q));
    stepR = _mm256_set1_epi64x(k.dz8.r);
  }
};

template <>
struct DepthLanes<false> {
  const DepthSteps<false>& k;
  __m256i q, even, odd;
  __attribute__((target("avx2"), always_inline)) DepthLanes(const ExactDepth& start, const DepthSteps<false>& steps)
      : k(steps) {
    const __m256i r0 = _mm256_set1_epi64x(start.r);
    even = _mm256_add_epi64(r0, k.laneEven);
    odd = _mm256_add_epi64(r0, k.laneOdd);
    q = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(start.q)), k.laneQ);
    q = _mm256_sub_epi32(q, CarryAvx2(even, odd, k.den, k.denLess1));
  }
  __attribute__((target("avx2"), always_inline)) DepthLanes(const DepthSteps<false>& steps, __m256i q0, __m256i even0,
                                                            __m256i odd0)
      : k(steps), q(q0), even(even0), odd(odd0) {}
  __attribute__((target("avx2"), always_inline)) void Next() {
    even = _mm256_add_epi64(even, k.stepR), odd = _mm256_add_epi64(odd, k.stepR);
    q = _mm256_sub_epi32(_mm256_add_epi32(q, k.stepQ), CarryAvx2(even, odd, k.den, k.denLess1));
  }
  __attribute__((target("avx2"), always_inline)) int64_t FirstR() const { return _mm256_extract_epi64(even, 0); }
};

template <>
struct EdgeDepth<false> {
  __m256i q, even, odd;
  __m256i stepQ[2], stepR[2];
  __attribute__((target("avx2"), always_inline)) void Start(const ExactDepth& z, const ExactDepth (&steps)[2],
                                                            const DepthSteps<false>& k) {
    const DepthLanes<false> lanes(z, k);
    q = lanes.q, even = lanes.even, odd = lanes.odd;
    for (int m = 0; m < 2; ++m) {
      stepQ[m] = _mm256_set1_epi32(static_cast<int>(steps[m].q));
      stepR[m] = _mm256_set1_epi64x(steps[m].r);
    }
  }
  __attribute__((target("avx2"), always_inline)) void Next(int64_t more, const DepthSteps<false>& k) {
    even = _mm256_add_epi64(even, stepR[more]), odd = _mm256_add_epi64(odd, stepR[more]);
    q = _mm256_sub_epi32(_mm256_add_epi32(q, stepQ[more]), CarryAvx2(even, odd, k.den, k.denLess1));
  }
  __attribute__((target("avx2"), always_inline)) DepthLanes<false> Lanes(const DepthSteps<false>& k) const {
    return DepthLanes<false>(k, q, even, odd);
  }
  __attribute__((target("avx2"), always_inline)) ExactDepth First() const {
    return {static_cast<uint32_t>(_mm256_cvtsi256_si32(q)), _mm256_extract_epi64(even, 0)};
  }
};

// The common state's spans of one triangle eight pixels a step: its steps
// made into registers once, the left edge's lanes stepped row by row, then
// each span from the edge's lanes or from its own start. A last group
// shorter than eight is still done in one step when the caller's room has
// eight; else its pixels go one by one.
template <bool kNarrow>
struct OpaqueSpansAvx2 {
  const SpanSteps& k;
  const PixelState& st;
  DepthSteps<kNarrow> depth;
  __m256i rampR, rampG, rampB, dr8, dg8, db8;
  ColourMasks masks;
  // the left edge's group: depth, red, green and blue, and their steps to
  // the next row's
  EdgeDepth<kNarrow> edgeZ;
  __m256i edgeR, edgeG, edgeB;
  __m256i stepR[2], stepG[2], stepB[2];

  __attribute__((target("avx2"))) OpaqueSpansAvx2(const SpanSteps& steps, const PixelState& state)
      : k(steps), st(state), depth(steps) {
    const __m256i ramp = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i dr = _mm256_set1_epi32(static_cast<int>(k.dc[0]));
    const __m256i dg = _mm256_set1_epi32(static_cast<int>(k.dc[1]));
    const __m256i db = _mm256_set1_epi32(static_cast<int>(k.dc[2]));
    rampR = _mm256_mullo_epi32(dr, ramp), rampG = _mm256_mullo_epi32(dg, ramp), rampB = _mm256_mullo_epi32(db, ramp);
    dr8 = _mm256_slli_epi32(dr, 3), dg8 = _mm256_slli_epi32(dg, 3), db8 = _mm256_slli_epi32(db, 3);
    masks.green = _mm256_set1_epi32(0x0000FF00);
    masks.opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  }

  __attribute__((target("avx2"))) void StartEdge(const EdgeValues& v, const EdgeSteps& s) {
    edgeZ.Start(v.z, s.z, depth);
    edgeR = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(v.c[0])), rampR);
    edgeG = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(v.c[1])), rampG);
    edgeB = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(v.c[2])), rampB);
    for (int m = 0; m < 2; ++m) {
      stepR[m] = _mm256_set1_epi32(static_cast<int>(s.c[m][0]));
      stepG[m] = _mm256_set1_epi32(static_cast<int>(s.c[m][1]));
      stepB[m] = _mm256_set1_epi32(static_cast<int>(s.c[m][2]));
    }
  }
  __attribute__((target("avx2"))) void NextRow(int64_t more) {
    edgeZ.Next(more, depth);
    edgeR = _mm256_add_epi32(edgeR, stepR[more]);
    edgeG = _mm256_add_epi32(edgeG, stepG[more]);
    edgeB = _mm256_add_epi32(edgeB, stepB[more]);
  }
  // (alpha is not blended in this state)
  __attribute__((target("avx2"))) EdgeValues Edge() const {
    return {edgeZ.First(),
            {static_cast<uint32_t>(_mm256_cvtsi256_si32(edgeR)), static_cast<uint32_t>(_mm256_cvtsi256_si32(edgeG)),
             static_cast<uint32_t>(_mm256_cvtsi256_si32(edgeB)), 0}};
  }

  __attribute__((target("avx2"))) void FillAtEdge(uint32_t* color, uint16_t* depthOut, int n, int room) const {
    FillLanes(color, depthOut, n, edgeZ.Lanes(depth), edgeR, edgeG, edgeB, room);
  }
  __attribute__((target("avx2"))) void Fill(uint32_t* color, uint16_t* depthOut, int n, const SpanStart& start,
                                            int room) const {
    const __m256i r = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(start.c[0])), rampR);
    const __m256i g = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(start.c[1])), rampG);
    const __m256i b = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(start.c[2])), rampB);
    FillLanes(color, depthOut, n, DepthLanes<kNarrow>(start.z, depth), r, g, b, room);
  }

  // a span from its first group's lanes
  __attribute__((target("avx2"), always_inline)) void FillLanes(uint32_t* color, uint16_t* depthOut, int n,
                                                                DepthLanes<kNarrow> z, __m256i r, __m256i g,
                                                                __m256i b, int room) const {
    const int whole = n & ~7;
    const __m128i all = _mm_set1_epi16(-1);
    int i = 0;
    for (; i < whole; i += 8) {
      FillGroupAvx2<false>(color, depthOut, i, z.q, r, g, b, all, masks);
      z.Next();
      r = _mm256_add_epi32(r, dr8), g = _mm256_add_epi32(g, dg8), b = _mm256_add_epi32(b, db8);
    }
    if (i == n) return;
    if (i + 8 > room) {
      // the pixels left one by one, from lane 0's values
      SpanStart rest;
      rest.z.q = static_cast<uint32_t>(_mm256_cvtsi256_si32(z.q));
      rest.z.r = z.FirstR();
      rest.c[0] = static_cast<uint32_t>(_mm256_cvtsi256_si32(r));
      rest.c[1] = static_cast<uint32_t>(_mm256_cvtsi256_si32(g));
      rest.c[2] = static_cast<uint32_t>(_mm256_cvtsi256_si32(b));
      rest.c[3] = 0;
      FillSpanOpaque(color + i, depthOut + i, n - i, rest, k, st, room - i);
      return;
    }
    const __m128i laneIndex = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    FillGroupAvx2<true>(color, depthOut, i, z.q, r, g, b,
                        _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<short>(n - i)), laneIndex), masks);
  }
};

}  // namespace

__attribute__((target("avx2"))) void FillSpanOpaqueAvx2(uint32_t* color, uint16_t* depth, int n,
                                                        const SpanStart& start, const SpanSteps& k,
                                                        const PixelState& st, int room) {
  if (k.den <= kNarrowDen) {
    OpaqueSpansAvx2<true>(k, st).Fill(color, depth, n, start, room);
  } else {
    OpaqueSpansAvx2<false>(k, st).Fill(color, depth, n, start, room);
  }
}

// The row walk inlined whole (flatten) into code for AVX2, its spans' steps
// made once per triangle.
__attribute__((target("avx2"), flatten)) void WalkTriangleOpaqueAvx2(const DrawState& state, const Tile& tile,
                                                                     const TriangleSetup& t) {
  if (t.steps.den <= kNarrowDen) {
    WalkTriangle<OpaqueSpansAvx2<true>>(state, tile, t);
  } else {
    WalkTriangle<OpaqueSpansAvx2<false>>(state, tile, t);
  }
}

}  // namespace standin::device

#endif
