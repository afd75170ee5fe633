// The two per-vertex passes over the prepared mesh: averaged face normals, and
// the binormal (direction of growing u) and tangent (direction of growing v).
//
// Each pass is a core over plain arrays (CalcNormals, CalcTangents) and a
// wrapper that locks the mesh around it and turns any failure into one report.
// The tangent directions follow the usual per-triangle solution of
//   e1 = du1 * S + dv1 * T,  e2 = du2 * S + dv2 * T
// for S (d position / du) and T (d position / dv), summed unweighted over the
// faces of a vertex and normalised; no orthogonalisation and no handedness.
//
// The arithmetic is single precision in a fixed order so that every build
// gives the same bits; faster code must keep that order. The cores take four
// faces, or four vertices, at a time in the lanes of one vector register:
// every lane does exactly the operations of the scalar formula, in its order,
// and vector square roots and divisions round each lane as the scalar ones
// do. The sums are padded to four floats so that one vector add updates a
// vertex; the adds into the sums still go face by face and corner by corner,
// since the order of additions into one vertex is part of the result. Where
// the CPU has AVX2 the cores take eight at a time instead (further down); both
// widths give the same bits, which the tests check on each.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "draw.h"

namespace {

const char kNormalsFailure[] =
    "Failed in MyComputeNormals()\nPossible Errors - Locking Index/Vertex Bufs, Calc Normals Algorithm";
const char kTangentsFailure[] =
    "Failed in MyComputeTangent()\nPossible Errors - Locking Index/Vertex Bufs, Calc Tangent Algorithm";

size_t ArrayLength(int count) { return count > 0 ? static_cast<size_t>(count) : 0; }

// Locks the index list, then the vertex array, as both passes need them. Both
// locks are tried; false when either failed (what did lock stays locked).
bool LockMesh(ID3DXMesh* mesh, WORD** indices, TangentVertex** vertices) {
  if (mesh == nullptr) return false;
  void* indexData = nullptr;
  void* vertexData = nullptr;
  const HRESULT indexResult = mesh->LockIndexBuffer(D3DLOCK_NOSYSLOCK, &indexData);
  const HRESULT vertexResult = mesh->LockVertexBuffer(D3DLOCK_NOSYSLOCK, &vertexData);
  if (indexResult != 0 || vertexResult != 0) return false;
  *indices = static_cast<WORD*>(indexData);
  *vertices = static_cast<TangentVertex*>(vertexData);
  return true;
}

// The cores step through the array sizeof(TangentVertex) bytes a vertex; a
// mesh of any other stride would be read and written past its end.
void RequireTangentStride(ID3DXMesh* mesh) {
  if (mesh->GetNumBytesPerVertex() != sizeof(TangentVertex)) throw std::length_error("vertex stride");
}

// Four floats in the lanes of one register. Every operation below is the one
// IEEE single-precision operation per lane; the plain version is for targets
// without SSE2 and gives the same bits.
#if defined(__SSE2__)
using Lanes = __m128;
inline Lanes Load(const float* at) { return _mm_loadu_ps(at); }
// two floats into lanes 0 and 1, zero above
inline Lanes LoadPair(const float* at) {
  return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(at)));
}
inline void Store(float* at, Lanes a) { _mm_storeu_ps(at, a); }
// lanes 0 to 2 only: the float after them belongs to another field
inline void StoreThree(float* at, Lanes a) {
  _mm_storel_pi(reinterpret_cast<__m64*>(at), a);
  _mm_store_ss(at + 2, _mm_movehl_ps(a, a));
}
inline Lanes Zero() { return _mm_setzero_ps(); }
inline Lanes Splat(float f) { return _mm_set1_ps(f); }
inline Lanes Make(float a, float b, float c, float d) { return _mm_setr_ps(a, b, c, d); }
inline Lanes Add(Lanes a, Lanes b) { return _mm_add_ps(a, b); }
inline Lanes Sub(Lanes a, Lanes b) { return _mm_sub_ps(a, b); }
inline Lanes Mul(Lanes a, Lanes b) { return _mm_mul_ps(a, b); }
inline Lanes Div(Lanes a, Lanes b) { return _mm_div_ps(a, b); }
inline Lanes Sqrt(Lanes a) { return _mm_sqrt_ps(a); }
// lane 0 of a minus lane 0 of b; the other lanes of a
inline Lanes SubFirst(Lanes a, Lanes b) { return _mm_sub_ss(a, b); }
inline float First(Lanes a) { return _mm_cvtss_f32(a); }
// lanes (a[i], a[j], b[k], b[l])
template <int i, int j, int k, int l>
inline Lanes Pick(Lanes a, Lanes b) {
  return _mm_shuffle_ps(a, b, _MM_SHUFFLE(l, k, j, i));
}
// lanes 0 and 1 of a, then lanes 0 and 1 of b
inline Lanes Low(Lanes a, Lanes b) { return _mm_movelh_ps(a, b); }
// lane 3 set to 0
inline Lanes DropFourth(Lanes a) {
  return _mm_and_ps(a, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)));
}
// a where mask is set, else b; the mask lanes are all ones or all zeros
inline Lanes Select(Lanes mask, Lanes a, Lanes b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
inline Lanes IsZero(Lanes a) { return _mm_cmpeq_ps(a, _mm_setzero_ps()); }
inline void Transpose(Lanes& a, Lanes& b, Lanes& c, Lanes& d) { _MM_TRANSPOSE4_PS(a, b, c, d); }
#else
struct Lanes {
  float f[4];
};
template <typename Op>
inline Lanes EachLane(Lanes a, Lanes b, Op op) {
  return {{op(a.f[0], b.f[0]), op(a.f[1], b.f[1]), op(a.f[2], b.f[2]), op(a.f[3], b.f[3])}};
}
inline Lanes Load(const float* at) { return {{at[0], at[1], at[2], at[3]}}; }
inline Lanes LoadPair(const float* at) { return {{at[0], at[1], 0.0f, 0.0f}}; }
inline void Store(float* at, Lanes a) { std::copy(a.f, a.f + 4, at); }
inline void StoreThree(float* at, Lanes a) { std::copy(a.f, a.f + 3, at); }
inline Lanes Zero() { return {{0.0f, 0.0f, 0.0f, 0.0f}}; }
inline Lanes Splat(float f) { return {{f, f, f, f}}; }
inline Lanes Make(float a, float b, float c, float d) { return {{a, b, c, d}}; }
inline Lanes Add(Lanes a, Lanes b) { return EachLane(a, b, [](float x, float y) { return x + y; }); }
inline Lanes Sub(Lanes a, Lanes b) { return EachLane(a, b, [](float x, float y) { return x - y; }); }
inline Lanes Mul(Lanes a, Lanes b) { return EachLane(a, b, [](float x, float y) { return x * y; }); }
inline Lanes Div(Lanes a, Lanes b) { return EachLane(a, b, [](float x, float y) { return x / y; }); }
inline Lanes Sqrt(Lanes a) { return {{std::sqrt(a.f[0]), std::sqrt(a.f[1]), std::sqrt(a.f[2]), std::sqrt(a.f[3])}}; }
inline Lanes SubFirst(Lanes a, Lanes b) { return {{a.f[0] - b.f[0], a.f[1], a.f[2], a.f[3]}}; }
inline float First(Lanes a) { return a.f[0]; }
template <int i, int j, int k, int l>
inline Lanes Pick(Lanes a, Lanes b) {
  return {{a.f[i], a.f[j], b.f[k], b.f[l]}};
}
inline Lanes Low(Lanes a, Lanes b) { return {{a.f[0], a.f[1], b.f[0], b.f[1]}}; }
inline Lanes DropFourth(Lanes a) { return {{a.f[0], a.f[1], a.f[2], 0.0f}}; }
// the mask lanes are 1 (set) or 0 here
inline Lanes Select(Lanes mask, Lanes a, Lanes b) {
  Lanes out;
  for (int k = 0; k < 4; ++k) out.f[k] = mask.f[k] != 0.0f ? a.f[k] : b.f[k];
  return out;
}
inline Lanes IsZero(Lanes a) { return EachLane(a, a, [](float x, float) { return x == 0.0f ? 1.0f : 0.0f; }); }
inline void Transpose(Lanes& a, Lanes& b, Lanes& c, Lanes& d) {
  const Lanes rows[4] = {a, b, c, d};
  Lanes* out[4] = {&a, &b, &c, &d};
  for (int r = 0; r < 4; ++r) *out[r] = {{rows[0].f[r], rows[1].f[r], rows[2].f[r], rows[3].f[r]}};
}
#endif

template <int k>
inline Lanes Broadcast(Lanes a) {
  return Pick<k, k, k, k>(a, a);
}

// Normalises four vectors, one a lane, with exactly the arithmetic of
// D3DXVec3Normalize: length sqrt((x*x + y*y) + z*z), each component divided by
// it, a vector of length 0 set to zero. Lanes of length 0 divide by 1 first,
// so that no lane divides by zero.
inline void Normalize(Lanes& x, Lanes& y, Lanes& z) {
  const Lanes norm = Sqrt(Add(Add(Mul(x, x), Mul(y, y)), Mul(z, z)));
  const Lanes isZero = IsZero(norm);
  const Lanes divisor = Select(isZero, Splat(1.0f), norm);
  x = Select(isZero, Zero(), Div(x, divisor));
  y = Select(isZero, Zero(), Div(y, divisor));
  z = Select(isZero, Zero(), Div(z, divisor));
}

// A vertex's sums with a fourth float of padding, so that one vector load,
// add and store update them; the padding only ever adds zeros.
struct alignas(16) PaddedSum {
  float f[4];
};
inline void AddTo(PaddedSum& sum, Lanes a) { Store(sum.f, Add(Load(sum.f), a)); }

// position, then u and v, of a vertex as lanes; the fourth lane of a position
// holds normal.x and must not reach a result
inline Lanes PositionOf(const TangentVertex& vertex) { return Load(&vertex.position.x); }
inline Lanes TextureOf(const TangentVertex& vertex) { return LoadPair(&vertex.u); }

// Normalises four vectors given a row each (any fourth lane), each first
// multiplied by its lane of `scale` when there is one, and hands them back a
// row each with the fourth lane 0.
inline void NormalizeRows(Lanes rows[4], const Lanes* scale) {
  Transpose(rows[0], rows[1], rows[2], rows[3]);
  Lanes x = rows[0], y = rows[1], z = rows[2];
  if (scale != nullptr) x = Mul(x, *scale), y = Mul(y, *scale), z = Mul(z, *scale);
  Normalize(x, y, z);
  rows[0] = x, rows[1] = y, rows[2] = z, rows[3] = Zero();
  Transpose(rows[0], rows[1], rows[2], rows[3]);
}

// The sums of four vertices from `first` on, a row each; past `length` the
// rows are zero sums.
inline void LoadSums(const std::vector<PaddedSum>& sums, size_t first, int length, Lanes rows[4]) {
  for (int k = 0; k < 4; ++k) rows[k] = k < length ? Load(sums[first + k].f) : Zero();
}

// The corners of the four faces from `first` on. A last group of fewer faces
// is filled up with copies of its first corner (faces of zero area and zero
// determinant), which are worked out but never added to any sum.
inline const WORD* GroupCorners(const WORD* indices, int first, int length, WORD (&padded)[12]) {
  const WORD* corners = indices + 3 * static_cast<size_t>(first);
  if (length == 4) return corners;
  for (int slot = 0; slot < 12; ++slot) padded[slot] = slot < 3 * length ? corners[slot] : corners[0];
  return padded;
}

// a = p1 - p0, b = p2 - p0 and their cross product
// (a.y b.z - a.z b.y, a.z b.x - a.x b.z, a.x b.y - a.y b.x); fourth lane undefined
inline Lanes FaceCross(const TangentVertex* vertices, const WORD* corners) {
  const Lanes p0 = PositionOf(vertices[corners[0]]);
  const Lanes a = Sub(PositionOf(vertices[corners[1]]), p0);
  const Lanes b = Sub(PositionOf(vertices[corners[2]]), p0);
  return Sub(Mul(Pick<1, 2, 0, 3>(a, a), Pick<2, 0, 1, 3>(b, b)), Mul(Pick<2, 0, 1, 3>(a, a), Pick<1, 2, 0, 3>(b, b)));
}

// (du1, dv1, du2, dv2) of one face
inline Lanes TextureDifferences(const TangentVertex* vertices, const WORD* corners) {
  const Lanes t0 = TextureOf(vertices[corners[0]]);
  return Low(Sub(TextureOf(vertices[corners[1]]), t0), Sub(TextureOf(vertices[corners[2]]), t0));
}

// du1 dv2 - du2 dv1 from (du1, dv1, du2, dv2)
inline float Determinant(Lanes d) {
  const Lanes products = Mul(Pick<0, 2, 0, 2>(d, d), Pick<3, 1, 3, 1>(d, d));
  return First(SubFirst(products, Broadcast<1>(products)));
}

// S = r (dv2 e1 - dv1 e2) and T = r (du1 e2 - du2 e1) of one face, added to
// the binormal sums of its corners in order, then to their tangent sums
inline void AddFaceDirections(const TangentVertex* vertices, const WORD* corners, Lanes d, Lanes r,
                              PaddedSum* binormalSums, PaddedSum* tangentSums) {
  const Lanes p0 = PositionOf(vertices[corners[0]]);
  const Lanes e1 = Sub(PositionOf(vertices[corners[1]]), p0);
  const Lanes e2 = Sub(PositionOf(vertices[corners[2]]), p0);
  const Lanes du1 = Broadcast<0>(d), dv1 = Broadcast<1>(d), du2 = Broadcast<2>(d), dv2 = Broadcast<3>(d);
  const Lanes s = DropFourth(Mul(r, Sub(Mul(dv2, e1), Mul(dv1, e2))));
  const Lanes t = DropFourth(Mul(r, Sub(Mul(du1, e2), Mul(du2, e1))));
  for (int corner = 0; corner < 3; ++corner) AddTo(binormalSums[corners[corner]], s);
  for (int corner = 0; corner < 3; ++corner) AddTo(tangentSums[corners[corner]], t);
}

// 1 / count in single precision; the small counts every mesh has come from a
// table divided out once, at compile time, with the same rounding. A vertex no
// face uses gets 0 rather than 1 / 0: its normal is then the zero vector, not
// the NaN that 0 * (1 / 0) would give.
constexpr int kTabulatedCounts = 32;
constexpr std::array<float, kTabulatedCounts> kReciprocals = [] {
  std::array<float, kTabulatedCounts> table{};
  for (int i = 1; i < kTabulatedCounts; ++i) table[i] = 1.0f / static_cast<float>(i);
  return table;
}();
inline float Reciprocal(const std::vector<int32_t>& counts, size_t i, int length, int k) {
  if (k >= length) return 0.0f;
  const int32_t count = counts[i + k];
  if (count == 0) return 0.0f;
  return count < kTabulatedCounts ? kReciprocals[count] : 1.0f / static_cast<float>(count);
}

void BaselineNormals(TangentVertex* vertices, int vertexCount, const WORD* indices, int faceCount) {
  // working storage, zeroed
  std::vector<PaddedSum> sums(ArrayLength(vertexCount), PaddedSum{});
  std::vector<int32_t> counts(ArrayLength(vertexCount), 0);

  // every face adds its unit normal once per corner, whatever its area; four
  // faces at a time so that their normalisations share the vector operations
  for (int first = 0; first < faceCount; first += 4) {
    const int length = std::min(4, faceCount - first);
    WORD padded[12];
    const WORD* corners = GroupCorners(indices, first, length, padded);
    Lanes n[4] = {FaceCross(vertices, corners), FaceCross(vertices, corners + 3), FaceCross(vertices, corners + 6),
                  FaceCross(vertices, corners + 9)};
    NormalizeRows(n, nullptr);
    for (int corner = 0; corner < 3 * length; ++corner) {
      const WORD i = corners[corner];
      AddTo(sums[i], n[corner / 3]);
      ++counts[i];
    }
  }

  // average and normalise
  for (int first = 0; first < vertexCount; first += 4) {
    const int length = std::min(4, vertexCount - first);
    const size_t i = static_cast<size_t>(first);
    const Lanes scale = Make(Reciprocal(counts, i, length, 0), Reciprocal(counts, i, length, 1),
                             Reciprocal(counts, i, length, 2), Reciprocal(counts, i, length, 3));
    Lanes rows[4];
    LoadSums(sums, i, length, rows);
    NormalizeRows(rows, &scale);
    for (int k = 0; k < length; ++k) StoreThree(&vertices[first + k].normal.x, rows[k]);
  }
}

void BaselineTangents(TangentVertex* vertices, int vertexCount, const WORD* indices, int faceCount) {
  // binormal sums, then tangent sums, zeroed
  std::vector<PaddedSum> binormalSums(ArrayLength(vertexCount), PaddedSum{});
  std::vector<PaddedSum> tangentSums(ArrayLength(vertexCount), PaddedSum{});

  // four faces at a time, so that their reciprocals share one division
  for (int first = 0; first < faceCount; first += 4) {
    const int length = std::min(4, faceCount - first);
    WORD padded[12];
    const WORD* corners = GroupCorners(indices, first, length, padded);
    const Lanes d0 = TextureDifferences(vertices, corners), d1 = TextureDifferences(vertices, corners + 3);
    const Lanes d2 = TextureDifferences(vertices, corners + 6), d3 = TextureDifferences(vertices, corners + 9);
    // a zero determinant gives an infinite r and non-finite S and T, which
    // are summed like any other values: that is not a failure
    const Lanes r = Div(Splat(1.0f), Make(Determinant(d0), Determinant(d1), Determinant(d2), Determinant(d3)));
    PaddedSum* b = binormalSums.data();
    PaddedSum* t = tangentSums.data();
    AddFaceDirections(vertices, corners, d0, Broadcast<0>(r), b, t);
    if (length > 1) AddFaceDirections(vertices, corners + 3, d1, Broadcast<1>(r), b, t);
    if (length > 2) AddFaceDirections(vertices, corners + 6, d2, Broadcast<2>(r), b, t);
    if (length > 3) AddFaceDirections(vertices, corners + 9, d3, Broadcast<3>(r), b, t);
  }

  // normalise both sums four vertices at a time
  for (int first = 0; first < vertexCount; first += 4) {
    const int length = std::min(4, vertexCount - first);
    const size_t i = static_cast<size_t>(first);
    Lanes b[4], t[4];
    LoadSums(binormalSums, i, length, b);
    LoadSums(tangentSums, i, length, t);
    NormalizeRows(b, nullptr);
    NormalizeRows(t, nullptr);
    for (int k = 0; k < length; ++k) {
      StoreThree(&vertices[first + k].binormal.x, b[k]);
      StoreThree(&vertices[first + k].tangent.x, t[k]);
    }
  }
}

// ---------------------------------------------------------------------------
// The same passes eight faces, or eight vertices, at a time in 256-bit
// registers, compiled for AVX2 alone and chosen at run time. A group's vectors
// are gathered a row each, turned into one register per component (x of all
// eight, y of all eight, ...) for the arithmetic, and turned back into rows
// for the adds into the sums, which still go face by face and corner by corner.
#if defined(__x86_64__) && defined(__GNUC__)
#define TF_PASSES_AVX2 1
#define TF_AVX2 __attribute__((target("avx2")))

// x, y, z (and w) of eight rows, rows k and k + 4 sharing a register before
// the transpose
struct Columns {
  __m256 x, y, z, w;
};

TF_AVX2 inline __m256 Pair(__m128 low, __m128 high) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}

TF_AVX2 inline Columns ToColumns(const __m128 (&rows)[8]) {
  const __m256 r0 = Pair(rows[0], rows[4]), r1 = Pair(rows[1], rows[5]);
  const __m256 r2 = Pair(rows[2], rows[6]), r3 = Pair(rows[3], rows[7]);
  const __m256 xy01 = _mm256_unpacklo_ps(r0, r1), zw01 = _mm256_unpackhi_ps(r0, r1);
  const __m256 xy23 = _mm256_unpacklo_ps(r2, r3), zw23 = _mm256_unpackhi_ps(r2, r3);
  return {_mm256_shuffle_ps(xy01, xy23, 0x44), _mm256_shuffle_ps(xy01, xy23, 0xEE),
          _mm256_shuffle_ps(zw01, zw23, 0x44), _mm256_shuffle_ps(zw01, zw23, 0xEE)};
}

TF_AVX2 inline void ToRows(const Columns& c, __m128 (&rows)[8]) {
  const __m256 xy01 = _mm256_unpacklo_ps(c.x, c.y), xy23 = _mm256_unpackhi_ps(c.x, c.y);
  const __m256 zw01 = _mm256_unpacklo_ps(c.z, c.w), zw23 = _mm256_unpackhi_ps(c.z, c.w);
  const __m256 r0 = _mm256_shuffle_ps(xy01, zw01, 0x44), r1 = _mm256_shuffle_ps(xy01, zw01, 0xEE);
  const __m256 r2 = _mm256_shuffle_ps(xy23, zw23, 0x44), r3 = _mm256_shuffle_ps(xy23, zw23, 0xEE);
  rows[0] = _mm256_castps256_ps128(r0), rows[4] = _mm256_extractf128_ps(r0, 1);
  rows[1] = _mm256_castps256_ps128(r1), rows[5] = _mm256_extractf128_ps(r1, 1);
  rows[2] = _mm256_castps256_ps128(r2), rows[6] = _mm256_extractf128_ps(r2, 1);
  rows[3] = _mm256_castps256_ps128(r3), rows[7] = _mm256_extractf128_ps(r3, 1);
}

// D3DXVec3Normalize on eight vectors, as Normalize above
TF_AVX2 inline void Normalize8(__m256& x, __m256& y, __m256& z) {
  const __m256 norm = _mm256_sqrt_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x, x), _mm256_mul_ps(y, y)),
                                                   _mm256_mul_ps(z, z)));
  const __m256 isZero = _mm256_cmp_ps(norm, _mm256_setzero_ps(), _CMP_EQ_OQ);
  const __m256 divisor = _mm256_blendv_ps(norm, _mm256_set1_ps(1.0f), isZero);
  x = _mm256_andnot_ps(isZero, _mm256_div_ps(x, divisor));
  y = _mm256_andnot_ps(isZero, _mm256_div_ps(y, divisor));
  z = _mm256_andnot_ps(isZero, _mm256_div_ps(z, divisor));
}

TF_AVX2 inline void AddTo8(PaddedSum& sum, __m128 a) { _mm_store_ps(sum.f, _mm_add_ps(_mm_load_ps(sum.f), a)); }

TF_AVX2 inline void StoreThree8(float* at, __m128 a) {
  _mm_storel_pi(reinterpret_cast<__m64*>(at), a);
  _mm_store_ss(at + 2, _mm_movehl_ps(a, a));
}

// The corners of the eight faces from `first` on, a last short group filled
// up as in GroupCorners
inline const WORD* GroupCorners8(const WORD* indices, int first, int length, WORD (&padded)[24]) {
  const WORD* corners = indices + 3 * static_cast<size_t>(first);
  if (length == 8) return corners;
  for (int slot = 0; slot < 24; ++slot) padded[slot] = slot < 3 * length ? corners[slot] : corners[0];
  return padded;
}

// The normal sums carry in their fourth float the number of corners added
// since the last fold into the integer counts. A float counts exactly up to
// 2^24, so no run between folds may add more corners than that: three for
// each of 2^22 faces stays below it.
constexpr int kFacesBetweenFolds = 1 << 22;

TF_AVX2 void FoldCounts(PaddedSum* sums, int32_t* counts, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    counts[i] += static_cast<int32_t>(sums[i].f[3]);
    sums[i].f[3] = 0.0f;
  }
}

// The unit normals of eight faces, with a count of 1 in the fourth lane, a
// row each into `out`
TF_AVX2 __attribute__((always_inline)) inline void NormalsGroup(const TangentVertex* vertices, const WORD* corners,
                                                                 __m128* out) {
  __m128 a[8], b[8];
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    const __m128 p0 = _mm_loadu_ps(&vertices[corners[3 * k]].position.x);
    a[k] = _mm_sub_ps(_mm_loadu_ps(&vertices[corners[3 * k + 1]].position.x), p0);
    b[k] = _mm_sub_ps(_mm_loadu_ps(&vertices[corners[3 * k + 2]].position.x), p0);
  }
  const Columns ca = ToColumns(a), cb = ToColumns(b);
  Columns n{_mm256_sub_ps(_mm256_mul_ps(ca.y, cb.z), _mm256_mul_ps(ca.z, cb.y)),
            _mm256_sub_ps(_mm256_mul_ps(ca.z, cb.x), _mm256_mul_ps(ca.x, cb.z)),
            _mm256_sub_ps(_mm256_mul_ps(ca.x, cb.y), _mm256_mul_ps(ca.y, cb.x)), _mm256_set1_ps(1.0f)};
  Normalize8(n.x, n.y, n.z);
  __m128 rows[8];
  ToRows(n, rows);
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) _mm_store_ps(reinterpret_cast<float*>(out + k), rows[k]);
}

// Faces go in blocks: first the vectors of the whole block into a small
// buffer, then the adds into the sums. Kept apart, the vector arithmetic of
// one group does not wait behind the adds of the one before, which wait on
// the sums that earlier faces stored.
constexpr int kBlockFaces = 64;

// Up to kBlockFaces faces from `first` on, into the normal sums
TF_AVX2 __attribute__((always_inline)) inline void NormalsBlock(const TangentVertex* vertices, const WORD* indices,
                                                                 int first, int faces, PaddedSum* sum) {
  alignas(32) __m128 normals[kBlockFaces];
  for (int group = 0; group < faces; group += 8) {
    WORD padded[24];
    const int length = std::min(8, faces - group);
    NormalsGroup(vertices, GroupCorners8(indices, first + group, length, padded), normals + group);
  }
  const WORD* corners = indices + 3 * static_cast<size_t>(first);
#pragma GCC unroll 8
  for (int face = 0; face < faces; ++face) {
    const WORD* c = corners + 3 * face;
    const __m128 n = normals[face];
    AddTo8(sum[c[0]], n), AddTo8(sum[c[1]], n), AddTo8(sum[c[2]], n);
  }
}

// Averages and normalises the sums of up to eight vertices from `first` on
TF_AVX2 __attribute__((always_inline)) inline void NormalsFinish(TangentVertex* vertices, size_t first, int group,
                                                                  const PaddedSum* sum, const int32_t* counts) {
  __m128 rows[8];
  alignas(32) int32_t count[8] = {};
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    rows[k] = k < group ? _mm_load_ps(sum[first + k].f) : _mm_setzero_ps();
    if (k < group) count[k] = counts[first + k];
  }
  Columns c = ToColumns(rows);
  const __m256i total =
      _mm256_add_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(count)), _mm256_cvttps_epi32(c.w));
  // a vertex no face uses gets the zero vector, not 0 * (1 / 0)
  const __m256 unused = _mm256_castsi256_ps(_mm256_cmpeq_epi32(total, _mm256_setzero_si256()));
  const __m256 scale = _mm256_andnot_ps(unused, _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_cvtepi32_ps(total)));
  c.x = _mm256_mul_ps(c.x, scale), c.y = _mm256_mul_ps(c.y, scale), c.z = _mm256_mul_ps(c.z, scale);
  Normalize8(c.x, c.y, c.z);
  ToRows(c, rows);
#pragma GCC unroll 8
  for (int k = 0; k < group; ++k) StoreThree8(&vertices[first + k].normal.x, rows[k]);
}

TF_AVX2 void Avx2Normals(TangentVertex* vertices, int vertexCount, const WORD* indices, int faceCount) {
  const size_t length = ArrayLength(vertexCount);
  std::vector<PaddedSum> sums(length, PaddedSum{});
  std::vector<int32_t> counts(length, 0);
  PaddedSum* sum = sums.data();

  int first = 0;
  for (; first + kBlockFaces <= faceCount; first += kBlockFaces) {
    if (first % kFacesBetweenFolds == 0 && first > 0) FoldCounts(sum, counts.data(), length);
    NormalsBlock(vertices, indices, first, kBlockFaces, sum);
  }
  if (first < faceCount) NormalsBlock(vertices, indices, first, faceCount - first, sum);

  int vertex = 0;
  for (; vertex + 8 <= vertexCount; vertex += 8) NormalsFinish(vertices, vertex, 8, sum, counts.data());
  if (vertex < vertexCount) NormalsFinish(vertices, vertex, vertexCount - vertex, sum, counts.data());
}

// S and T of eight faces, a row each into `s` and `t`
TF_AVX2 __attribute__((always_inline)) inline void TangentsGroup(const TangentVertex* vertices, const WORD* corners,
                                                                  __m128* sOut, __m128* tOut) {
  __m128 e1[8], e2[8], d[8];
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    const TangentVertex& v0 = vertices[corners[3 * k]];
    const TangentVertex& v1 = vertices[corners[3 * k + 1]];
    const TangentVertex& v2 = vertices[corners[3 * k + 2]];
    const __m128 p0 = _mm_loadu_ps(&v0.position.x);
    e1[k] = _mm_sub_ps(_mm_loadu_ps(&v1.position.x), p0);
    e2[k] = _mm_sub_ps(_mm_loadu_ps(&v2.position.x), p0);
    // (u1, v1, u2, v2) - (u0, v0, u0, v0) = (du1, dv1, du2, dv2)
    const __m128 t0 = _mm_castpd_ps(_mm_loaddup_pd(reinterpret_cast<const double*>(&v0.u)));
    const __m128 t1 = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&v1.u)));
    d[k] = _mm_sub_ps(_mm_loadh_pi(t1, reinterpret_cast<const __m64*>(&v2.u)), t0);
  }
  const Columns a = ToColumns(e1), b = ToColumns(e2), t = ToColumns(d);
  // t.x du1, t.y dv1, t.z du2, t.w dv2; a zero determinant gives an infinite
  // r and non-finite S and T, summed like any other values
  const __m256 r =
      _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_sub_ps(_mm256_mul_ps(t.x, t.w), _mm256_mul_ps(t.z, t.y)));
  const Columns s{_mm256_mul_ps(r, _mm256_sub_ps(_mm256_mul_ps(t.w, a.x), _mm256_mul_ps(t.y, b.x))),
                  _mm256_mul_ps(r, _mm256_sub_ps(_mm256_mul_ps(t.w, a.y), _mm256_mul_ps(t.y, b.y))),
                  _mm256_mul_ps(r, _mm256_sub_ps(_mm256_mul_ps(t.w, a.z), _mm256_mul_ps(t.y, b.z))),
                  _mm256_setzero_ps()};
  const Columns tt{_mm256_mul_ps(r, _mm256_sub_ps(_mm256_mul_ps(t.x, b.x), _mm256_mul_ps(t.z, a.x))),
                   _mm256_mul_ps(r, _mm256_sub_ps(_mm256_mul_ps(t.x, b.y), _mm256_mul_ps(t.z, a.y))),
                   _mm256_mul_ps(r, _mm256_sub_ps(_mm256_mul_ps(t.x, b.z), _mm256_mul_ps(t.z, a.z))),
                   _mm256_setzero_ps()};
  __m128 sRows[8], tRows[8];
  ToRows(s, sRows);
  ToRows(tt, tRows);
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    _mm_store_ps(reinterpret_cast<float*>(sOut + k), sRows[k]);
    _mm_store_ps(reinterpret_cast<float*>(tOut + k), tRows[k]);
  }
}

// Up to kBlockFaces faces from `first` on, into the binormal and tangent sums
TF_AVX2 __attribute__((always_inline)) inline void TangentsBlock(const TangentVertex* vertices, const WORD* indices,
                                                                  int first, int faces, PaddedSum* bs, PaddedSum* ts) {
  alignas(32) __m128 s[kBlockFaces], t[kBlockFaces];
  for (int group = 0; group < faces; group += 8) {
    WORD padded[24];
    const int length = std::min(8, faces - group);
    TangentsGroup(vertices, GroupCorners8(indices, first + group, length, padded), s + group, t + group);
  }
  const WORD* corners = indices + 3 * static_cast<size_t>(first);
#pragma GCC unroll 8
  for (int face = 0; face < faces; ++face) {
    const WORD* c = corners + 3 * face;
    AddTo8(bs[c[0]], s[face]), AddTo8(bs[c[1]], s[face]), AddTo8(bs[c[2]], s[face]);
    AddTo8(ts[c[0]], t[face]), AddTo8(ts[c[1]], t[face]), AddTo8(ts[c[2]], t[face]);
  }
}

// Normalises both sums of up to eight vertices from `first` on
TF_AVX2 __attribute__((always_inline)) inline void TangentsFinish(TangentVertex* vertices, size_t first, int group,
                                                                   const PaddedSum* bs, const PaddedSum* ts) {
  __m128 bRows[8], tRows[8];
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    bRows[k] = k < group ? _mm_load_ps(bs[first + k].f) : _mm_setzero_ps();
    tRows[k] = k < group ? _mm_load_ps(ts[first + k].f) : _mm_setzero_ps();
  }
  Columns b = ToColumns(bRows), t = ToColumns(tRows);
  Normalize8(b.x, b.y, b.z);
  Normalize8(t.x, t.y, t.z);
  ToRows(b, bRows);
  ToRows(t, tRows);
#pragma GCC unroll 8
  for (int k = 0; k < group; ++k) {
    StoreThree8(&vertices[first + k].binormal.x, bRows[k]);
    StoreThree8(&vertices[first + k].tangent.x, tRows[k]);
  }
}

TF_AVX2 void Avx2Tangents(TangentVertex* vertices, int vertexCount, const WORD* indices, int faceCount) {
  const size_t length = ArrayLength(vertexCount);
  std::vector<PaddedSum> binormalSums(length, PaddedSum{});
  std::vector<PaddedSum> tangentSums(length, PaddedSum{});
  PaddedSum* bs = binormalSums.data();
  PaddedSum* ts = tangentSums.data();

  int first = 0;
  for (; first + kBlockFaces <= faceCount; first += kBlockFaces) TangentsBlock(vertices, indices, first, kBlockFaces, bs, ts);
  if (first < faceCount) TangentsBlock(vertices, indices, first, faceCount - first, bs, ts);

  int vertex = 0;
  for (; vertex + 8 <= vertexCount; vertex += 8) TangentsFinish(vertices, vertex, 8, bs, ts);
  if (vertex < vertexCount) TangentsFinish(vertices, vertex, vertexCount - vertex, bs, ts);
}

bool CpuHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#else
bool CpuHasAvx2() { return false; }
#endif

}  // namespace

bool PassPathSupported(PassPath path) { return path == PassPath::Baseline || CpuHasAvx2(); }

void CalcNormalsOn(PassPath path, TangentVertex* vertices, int vertexCount, const WORD* indices, int faceCount) {
#if defined(TF_PASSES_AVX2)
  if (path == PassPath::Avx2 && CpuHasAvx2()) return Avx2Normals(vertices, vertexCount, indices, faceCount);
#endif
  (void)path;
  BaselineNormals(vertices, vertexCount, indices, faceCount);
}

void CalcTangentsOn(PassPath path, TangentVertex* vertices, int vertexCount, const WORD* indices, int faceCount) {
#if defined(TF_PASSES_AVX2)
  if (path == PassPath::Avx2 && CpuHasAvx2()) return Avx2Tangents(vertices, vertexCount, indices, faceCount);
#endif
  (void)path;
  BaselineTangents(vertices, vertexCount, indices, faceCount);
}

void CalcNormals(TangentVertex* vertices, int vertexCount, const WORD* indices, int faceCount) {
  CalcNormalsOn(PassPath::Avx2, vertices, vertexCount, indices, faceCount);
}

void CalcTangents(TangentVertex* vertices, int vertexCount, const WORD* indices, int faceCount) {
  CalcTangentsOn(PassPath::Avx2, vertices, vertexCount, indices, faceCount);
}

// On failure neither buffer is unlocked: the report is the whole of the
// handling, and the caller goes on either way.
int MyComputeNormals(ID3DXMesh* mesh) {
  WORD* indices = nullptr;
  TangentVertex* vertices = nullptr;
  if (!LockMesh(mesh, &indices, &vertices)) {
    ShowError(kNormalsFailure, ".\\draw", "MyComputeNormals", __LINE__);
    return 1;
  }
  try {
    const int faceCount = static_cast<int>(mesh->GetNumFaces());
    const int vertexCount = static_cast<int>(mesh->GetNumVertices());
    RequireTangentStride(mesh);
    CalcNormals(vertices, vertexCount, indices, faceCount);
  } catch (...) {
    ShowError(kNormalsFailure, ".\\draw", "MyComputeNormals", __LINE__);
    return 1;
  }
  mesh->UnlockVertexBuffer();
  mesh->UnlockIndexBuffer();
  return 0;
}

int MyComputeTangents(ID3DXMesh* mesh) {
  WORD* indices = nullptr;
  TangentVertex* vertices = nullptr;
  if (!LockMesh(mesh, &indices, &vertices)) {
    ShowError(kTangentsFailure, ".\\draw", "MyComputeTangents", __LINE__);
    return 1;
  }
  try {
    const int faceCount = static_cast<int>(mesh->GetNumFaces());
    const int vertexCount = static_cast<int>(mesh->GetNumVertices());
    RequireTangentStride(mesh);
    CalcTangents(vertices, vertexCount, indices, faceCount);
  } catch (...) {
    ShowError(kTangentsFailure, ".\\draw", "MyComputeTangents", __LINE__);
    return 1;
  }
  mesh->UnlockVertexBuffer();
  mesh->UnlockIndexBuffer();
  return 0;
}
