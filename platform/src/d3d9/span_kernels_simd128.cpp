// The 128-bit span kernel: the common state (depth less-or-equal with
// writes, no blend) eight pixels a step with WebAssembly's 128-bit SIMD, in
// two four-lane halves, depth exactly as the plain kernel steps it; built
// into the web page, whose loader starts it only where the browser has the
// instructions. Inside the triangle walk (triangle_walk.h) it writes the
// same bits as the plain FillSpanOpaque, which the tests compare it with
// pixel for pixel. A triangle whose depth remainders do not fit 32-bit
// lanes (one larger than the usual targets' halves) is walked by the plain
// kernel.
// Depends on: the wide-path switches (wide_paths.h).
#include "d3d9/span_kernels.h"
#include "d3d9/triangle_walk.h"

#if defined(STANDIN_SIMD128_PATHS)
#include <wasm_simd128.h>

namespace standin::device {

namespace {

// Eight pixels' values, pixels 0-3 in `low` and 4-7 in `high`.
struct Lanes {
  v128_t low, high;
};

STANDIN_FORCE_INLINE Lanes Splat(uint32_t v, const Lanes& ramp) {
  const v128_t s = wasm_i32x4_splat(static_cast<int32_t>(v));
  return {wasm_i32x4_add(s, ramp.low), wasm_i32x4_add(s, ramp.high)};
}

STANDIN_FORCE_INLINE void Add(Lanes& v, v128_t step) {
  v.low = wasm_i32x4_add(v.low, step), v.high = wasm_i32x4_add(v.high, step);
}

STANDIN_FORCE_INLINE Lanes Load(const uint32_t* v) {
  return {wasm_v128_load(v), wasm_v128_load(v + 4)};
}

// Depth exactly: quotients and remainders (each below den, which is at most
// kNarrowDen, so that a remainder plus a step stays inside 31 bits) of eight
// pixels, carried back under den after every step.
struct DepthLanes {
  Lanes q, r;
  STANDIN_FORCE_INLINE void Carry(v128_t den, v128_t denLess1) {
    const v128_t low = wasm_i32x4_gt(r.low, denLess1), high = wasm_i32x4_gt(r.high, denLess1);
    r.low = wasm_i32x4_sub(r.low, wasm_v128_and(low, den));
    r.high = wasm_i32x4_sub(r.high, wasm_v128_and(high, den));
    q.low = wasm_i32x4_sub(q.low, low);
    q.high = wasm_i32x4_sub(q.high, high);
  }
};

// One group of eight pixels from `i` on; `pass` (one 16-bit lane a pixel)
// limits it to the span's. Pixels masked off are written back as they were
// read. A span's last, partial group (kPartial) always blends with what is
// there, so that the test whether all eight passed sees only whole groups,
// which a mesh drawn once passes nearly always.
template <bool kPartial>
STANDIN_FORCE_INLINE void FillGroup(uint32_t* color, uint16_t* depth, int i, const Lanes& q, const Lanes& r,
                                    const Lanes& g, const Lanes& b, v128_t pass) {
  const v128_t redMask = wasm_i32x4_const_splat(0x00FF0000), greenMask = wasm_i32x4_const_splat(0x0000FF00);
  const v128_t opaque = wasm_u32x4_const_splat(0xFF000000u);
  // 16-bit depth: whole units, held to 0..65535 by the saturating narrowing
  const v128_t z16 = wasm_u16x8_narrow_i32x4(wasm_i32x4_shr(q.low, 8), wasm_i32x4_shr(q.high, 8));
  const v128_t d = wasm_v128_load(depth + i);
  pass = wasm_v128_and(pass, wasm_u16x8_le(z16, d));
  wasm_v128_store(depth + i, wasm_v128_bitselect(z16, d, pass));
  auto pixels = [&](v128_t red, v128_t green, v128_t blue) {
    return wasm_v128_or(wasm_v128_or(opaque, wasm_v128_and(red, redMask)),
                        wasm_v128_or(wasm_v128_and(wasm_u32x4_shr(green, 8), greenMask),
                                     wasm_u32x4_shr(blue, kColorShift)));
  };
  const v128_t low = pixels(r.low, g.low, b.low), high = pixels(r.high, g.high, b.high);
  uint32_t* out = color + i;
  if (!kPartial && wasm_i16x8_all_true(pass)) {
    // all eight in front (the usual case for a mesh drawn once): no need
    // to read what is there
    wasm_v128_store(out, low);
    wasm_v128_store(out + 4, high);
  } else {
    wasm_v128_store(out, wasm_v128_bitselect(low, wasm_v128_load(out), wasm_i32x4_extend_low_i16x8(pass)));
    wasm_v128_store(out + 4,
                    wasm_v128_bitselect(high, wasm_v128_load(out + 4), wasm_i32x4_extend_high_i16x8(pass)));
  }
}

// The common state's spans of one triangle eight pixels a step, for a
// triangle whose den is at most kNarrowDen: its steps made into registers
// once, then each span from its start. A last group shorter than eight is
// still done in one step when the caller's room has eight; else its pixels
// go one by one.
struct OpaqueSpansSimd128 : EdgeAsValues<OpaqueSpansSimd128> {
  const SpanSteps& k;
  const PixelState& st;
  Lanes laneQ, laneR, rampR, rampG, rampB;
  v128_t den, denLess1, stepQ, stepR, dr8, dg8, db8;

  OpaqueSpansSimd128(const SpanSteps& steps, const PixelState& state) : k(steps), st(state) {
    den = wasm_i32x4_splat(static_cast<int32_t>(k.den));
    denLess1 = wasm_i32x4_splat(static_cast<int32_t>(k.den - 1));
    laneQ = Load(k.laneQ);
    laneR = {wasm_v128_load(k.laneR32), wasm_v128_load(k.laneR32 + 4)};
    stepQ = wasm_i32x4_splat(static_cast<int32_t>(k.dz8.q));
    stepR = wasm_i32x4_splat(static_cast<int32_t>(k.dz8.r));
    const Lanes ramp = {wasm_i32x4_make(0, 1, 2, 3), wasm_i32x4_make(4, 5, 6, 7)};
    auto times = [&](uint32_t d) {
      const v128_t s = wasm_i32x4_splat(static_cast<int32_t>(d));
      return Lanes{wasm_i32x4_mul(s, ramp.low), wasm_i32x4_mul(s, ramp.high)};
    };
    rampR = times(k.dc[0]), rampG = times(k.dc[1]), rampB = times(k.dc[2]);
    dr8 = wasm_i32x4_splat(static_cast<int32_t>(k.dc[0] << 3));
    dg8 = wasm_i32x4_splat(static_cast<int32_t>(k.dc[1] << 3));
    db8 = wasm_i32x4_splat(static_cast<int32_t>(k.dc[2] << 3));
  }

  STANDIN_FORCE_INLINE void Fill(uint32_t* color, uint16_t* depthOut, int n, const SpanStart& start,
                                 int room) const {
    DepthLanes z{Splat(start.z.q, laneQ), Splat(static_cast<uint32_t>(start.z.r), laneR)};
    z.Carry(den, denLess1);
    Lanes r = Splat(start.c[0], rampR), g = Splat(start.c[1], rampG), b = Splat(start.c[2], rampB);
    const int whole = n & ~7;
    const v128_t all = wasm_i16x8_const_splat(-1);
    int i = 0;
    for (; i < whole; i += 8) {
      FillGroup<false>(color, depthOut, i, z.q, r, g, b, all);
      Add(z.q, stepQ), Add(z.r, stepR);
      z.Carry(den, denLess1);
      Add(r, dr8), Add(g, dg8), Add(b, db8);
    }
    if (i == n) return;
    if (i + 8 > room) {
      // the pixels left one by one, from lane 0's values
      SpanStart rest;
      rest.z.q = static_cast<uint32_t>(wasm_i32x4_extract_lane(z.q.low, 0));
      rest.z.r = wasm_i32x4_extract_lane(z.r.low, 0);
      rest.c[0] = static_cast<uint32_t>(wasm_i32x4_extract_lane(r.low, 0));
      rest.c[1] = static_cast<uint32_t>(wasm_i32x4_extract_lane(g.low, 0));
      rest.c[2] = static_cast<uint32_t>(wasm_i32x4_extract_lane(b.low, 0));
      rest.c[3] = 0;
      FillSpanOpaque(color + i, depthOut + i, n - i, rest, k, st, room - i);
      return;
    }
    const v128_t laneIndex = wasm_i16x8_make(0, 1, 2, 3, 4, 5, 6, 7);
    FillGroup<true>(color, depthOut, i, z.q, r, g, b,
                    wasm_i16x8_gt(wasm_i16x8_splat(static_cast<int16_t>(n - i)), laneIndex));
  }
};

}  // namespace

void WalkTriangleOpaqueSimd128(const DrawState& state, const Tile& tile, const TriangleSetup& t) {
  if (t.steps.den <= kNarrowDen) {
    WalkTriangle<OpaqueSpansSimd128>(state, tile, t);
  } else {
    WalkTriangleOpaque(state, tile, t);
  }
}

}  // namespace standin::device

#endif
