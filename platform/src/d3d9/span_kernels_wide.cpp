// The wide span kernel: the common state (depth less-or-equal with writes,
// no blend) eight pixels a step with AVX2, compiled for AVX2 alone and
// picked at run time where the processor has it (span_kernels.cpp). It
// writes the same bits as the plain FillSpanOpaque, which the tests compare
// it with pixel for pixel, and it measures faster (bench_device).
// Depends on: the wide-path switches (wide_paths.h).
#include "d3d9/span_kernels.h"

#if defined(STANDIN_AVX2_PATHS)
#include <immintrin.h>

namespace standin::device {

namespace {

// One group of eight pixels from `i` on; `pass` limits it to the span's.
// Pixels masked off are written back as they were read.
__attribute__((target("avx2"), always_inline)) inline void FillGroupAvx2(uint32_t* color, uint16_t* depth, int i,
                                                                       const __m256i& z, const __m256i& r,
                                                                       const __m256i& g, const __m256i& b,
                                                                       __m128i pass) {
  const __m256i redMask = _mm256_set1_epi32(0x00FF0000), greenMask = _mm256_set1_epi32(0x0000FF00);
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  // 16-bit depth: the unsigned pack saturates, in range it is the shift itself
  const __m256i zs = _mm256_srli_epi32(z, kDepthShift);
  const __m128i z16 = _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(zs, zs), 0x08));
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth + i));
  pass = _mm_and_si128(pass, _mm_cmpeq_epi16(_mm_max_epu16(z16, d), d));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(depth + i), _mm_blendv_epi8(d, z16, pass));
  const __m256i c = _mm256_or_si256(
      _mm256_or_si256(opaque, _mm256_and_si256(r, redMask)),
      _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(g, 8), greenMask), _mm256_srli_epi32(b, kColorShift)));
  __m256i* out = reinterpret_cast<__m256i*>(color + i);
  if (_mm_movemask_epi8(pass) == 0xFFFF) {
    // all eight in front (the usual case for a mesh drawn once): no need
    // to read what is there
    _mm256_storeu_si256(out, c);
  } else {
    const __m256i old = _mm256_loadu_si256(out);
    _mm256_storeu_si256(out, _mm256_blendv_epi8(old, c, _mm256_cvtepi16_epi32(pass)));
  }
}

}  // namespace

// The common state eight pixels a step. A last group shorter than eight is
// still done in one step when the caller's room has eight; else its pixels
// go one by one.
__attribute__((target("avx2"))) void FillSpanOpaqueAvx2(uint32_t* color, uint16_t* depth, int n,
                                                        const SpanValues& s, const PixelState& st, int room) {
  const __m256i ramp = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i dz = _mm256_set1_epi32(s.dz), dr = _mm256_set1_epi32(s.dr);
  const __m256i dg = _mm256_set1_epi32(s.dg), db = _mm256_set1_epi32(s.db);
  __m256i z = _mm256_add_epi32(_mm256_set1_epi32(s.z), _mm256_mullo_epi32(dz, ramp));
  __m256i r = _mm256_add_epi32(_mm256_set1_epi32(s.r), _mm256_mullo_epi32(dr, ramp));
  __m256i g = _mm256_add_epi32(_mm256_set1_epi32(s.g), _mm256_mullo_epi32(dg, ramp));
  __m256i b = _mm256_add_epi32(_mm256_set1_epi32(s.b), _mm256_mullo_epi32(db, ramp));
  const __m256i dz8 = _mm256_slli_epi32(dz, 3), dr8 = _mm256_slli_epi32(dr, 3);
  const __m256i dg8 = _mm256_slli_epi32(dg, 3), db8 = _mm256_slli_epi32(db, 3);
  const int whole = n & ~7;
  const __m128i all = _mm_set1_epi16(-1);
  int i = 0;
  for (; i < whole; i += 8) {
    FillGroupAvx2(color, depth, i, z, r, g, b, all);
    z = _mm256_add_epi32(z, dz8), r = _mm256_add_epi32(r, dr8);
    g = _mm256_add_epi32(g, dg8), b = _mm256_add_epi32(b, db8);
  }
  if (i == n) return;
  if (i + 8 > room) {
    FillSpanOpaque(color + i, depth + i, n - i, AheadBy(s, i), st, room - i);
    return;
  }
  const __m128i laneIndex = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  FillGroupAvx2(color, depth, i, z, r, g, b, _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<short>(n - i)), laneIndex));
}

}  // namespace standin::device

#endif
