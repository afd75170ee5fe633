// The two per-vertex passes over the prepared mesh: averaged face normals, and
// the binormal (direction of growing u) and tangent (direction of growing v).
//
// Normals are the mean of the unit normals of the faces round a vertex, every
// face weighing the same, as in Gouraud, "Continuous Shading of Curved
// Surfaces" (1971). Binormals and tangents solve, per triangle,
//   e1 = du1 * S + dv1 * T,  e2 = du2 * S + dv2 * T
// for S (d position / du) and T (d position / dv), as in Lengyel, "Computing
// Tangent Space Basis Vectors for an Arbitrary Mesh" (2001); the sums over the
// faces of a vertex are normalised and nothing more: no Gram-Schmidt step
// against the normal, no handedness.
//
// Each pass is a core over plain arrays (CalcNormals, CalcTangents) run by one
// procedure (RunPass) that locks the mesh around it and turns any failure into
// one report; MyComputeNormals and MyComputeTangents pick the core and the
// report.
// The cores are plain loops that run on every processor. All arithmetic is
// single precision in the order written: the order of the operations, the
// adds into one sum above all, is part of the result, which has the same bits
// on every processor. Beside CalcNormals stands one wide form for processors
// with AVX2 (at the end of the file), which keeps that order lane by lane.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(TF_PLAIN_PATHS)
#define TF_WIDE_NORMALS 1
#include <immintrin.h>
#endif

#include "draw.h"

namespace {

const char kNormalsFailure[] =
    "Failed in MyComputeNormals()\nPossible Errors - Locking Index/Vertex Bufs, Calc Normals Algorithm";
const char kTangentsFailure[] =
    "Failed in MyComputeTangent()\nPossible Errors - Locking Index/Vertex Bufs, Calc Tangent Algorithm";

// a count of zero or less sizes an empty array
size_t ArrayLength(int count) { return count > 0 ? static_cast<size_t>(count) : 0; }

// Locks the index list, then the vertex array, as both passes need them. Both
// locks are tried; false when either failed (what did lock stays locked).
bool LockMesh(ID3DXMesh* mesh, void** indices, TangentVertex** vertices) {
  if (mesh == nullptr) return false;
  void* indexData = nullptr;
  void* vertexData = nullptr;
  const HRESULT indexResult = mesh->LockIndexBuffer(D3DLOCK_NOSYSLOCK, &indexData);
  const HRESULT vertexResult = mesh->LockVertexBuffer(D3DLOCK_NOSYSLOCK, &vertexData);
  if (indexResult != 0 || vertexResult != 0) return false;
  *indices = indexData;
  *vertices = static_cast<TangentVertex*>(vertexData);
  return true;
}

// What both passes check of the locked mesh before a core runs, once a pass:
// the cores step through the array sizeof(TangentVertex) bytes a vertex and
// take every index as it stands, so a mesh of another stride, or an index
// list naming a vertex the mesh does not have, would be read and written past
// its end. Throws, so that the pass's one report covers it as it covers the
// cores' own failures.
template <typename Index>
void RequireSoundMesh(ID3DXMesh* mesh, const Index* indices, int faceCount, int vertexCount) {
  if (mesh->GetNumBytesPerVertex() != sizeof(TangentVertex)) throw std::length_error("vertex stride");
  const Index* end = indices + 3 * ArrayLength(faceCount);
  const size_t vertices = ArrayLength(vertexCount);
  if (std::any_of(indices, end, [vertices](Index index) { return index >= vertices; })) {
    throw std::out_of_range("an index names no vertex of the mesh");
  }
}

}  // namespace

// vertices: vertexCount vertices, sizeof(TangentVertex) bytes apart; reads
//           position, writes normal
// indices:  3 * faceCount vertex numbers, three corners a face, each below
//           vertexCount
namespace {

template <typename Index>
void NormalsLoop(TangentVertex* vertices, int vertexCount, const Index* indices, int faceCount) {
  // one sum and one count per vertex, zeroed
  std::vector<D3DXVECTOR3> sums(ArrayLength(vertexCount), D3DXVECTOR3(0, 0, 0));
  std::vector<int32_t> counts(ArrayLength(vertexCount), 0);

  for (int f = 0; f < faceCount; ++f) {
    // corners
    const Index* corner = indices + 3 * static_cast<size_t>(f);
    const Index i0 = corner[0], i1 = corner[1], i2 = corner[2];
    const D3DXVECTOR3 &p0 = vertices[i0].position, &p1 = vertices[i1].position, &p2 = vertices[i2].position;

    // unit face normal; a face of zero area gives the zero vector and still counts
    const D3DXVECTOR3 a = p1 - p0, b = p2 - p0;
    D3DXVECTOR3 n(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
    D3DXVec3Normalize(&n, &n);

    // into the sums of its corners, in corner order
    sums[i0] += n, sums[i1] += n, sums[i2] += n;
    ++counts[i0], ++counts[i1], ++counts[i2];
  }

  for (int i = 0; i < vertexCount; ++i) {
    // average; a vertex no face uses keeps its zero sum rather than 0 * (1 / 0)
    const float reciprocal = counts[i] != 0 ? 1.0f / static_cast<float>(counts[i]) : 0.0f;
    D3DXVECTOR3 t = sums[i] * reciprocal;

    // normalise into the vertex
    D3DXVec3Normalize(&t, &t);
    vertices[i].normal = t;
  }
}

}  // namespace

void CalcNormals(TangentVertex* vertices, int vertexCount, const WORD* indices, int faceCount) {
  NormalsLoop(vertices, vertexCount, indices, faceCount);
}
void CalcNormals32(TangentVertex* vertices, int vertexCount, const DWORD* indices, int faceCount) {
  NormalsLoop(vertices, vertexCount, indices, faceCount);
}

// vertices: vertexCount vertices, sizeof(TangentVertex) bytes apart; reads
//           position, u and v, writes binormal and tangent
// indices:  3 * faceCount vertex numbers, three corners a face, each below
//           vertexCount
namespace {

template <typename Index>
void TangentsLoop(TangentVertex* vertices, int vertexCount, const Index* indices, int faceCount) {
  // binormal sums, then tangent sums, one vector per vertex, zeroed
  std::vector<D3DXVECTOR3> binormalSums(ArrayLength(vertexCount), D3DXVECTOR3(0, 0, 0));
  std::vector<D3DXVECTOR3> tangentSums(ArrayLength(vertexCount), D3DXVECTOR3(0, 0, 0));

  for (int f = 0; f < faceCount; ++f) {
    // corners
    const Index* corner = indices + 3 * static_cast<size_t>(f);
    // S along growing u, T along growing v (GradientsOfFace, draw.h); a zero
    // determinant gives an infinite r and non-finite S and T, which are
    // summed like any other values: that is not a failure
    const FaceGradients face = GradientsOfFace(vertices[corner[0]], vertices[corner[1]], vertices[corner[2]]);
    const D3DXVECTOR3 s = face.s, t = face.t;

    // into the sums of its corners, in corner order: S first, then T
    binormalSums[corner[0]] += s, binormalSums[corner[1]] += s, binormalSums[corner[2]] += s;
    tangentSums[corner[0]] += t, tangentSums[corner[1]] += t, tangentSums[corner[2]] += t;
  }

  // normalise both sums into the vertex; a zero sum stays the zero vector
  for (int j = 0; j < vertexCount; ++j) {
    D3DXVec3Normalize(&binormalSums[j], &binormalSums[j]);
    vertices[j].binormal = binormalSums[j];
    D3DXVec3Normalize(&tangentSums[j], &tangentSums[j]);
    vertices[j].tangent = tangentSums[j];
  }
}

}  // namespace

void CalcTangents(TangentVertex* vertices, int vertexCount, const WORD* indices, int faceCount) {
  TangentsLoop(vertices, vertexCount, indices, faceCount);
}
void CalcTangents32(TangentVertex* vertices, int vertexCount, const DWORD* indices, int faceCount) {
  TangentsLoop(vertices, vertexCount, indices, faceCount);
}

// ---------------------------------------------------------------------------
// CalcNormals eight faces, or eight vertices, at a time in 256-bit registers,
// compiled for AVX2 alone and chosen once, at the first pass, where the
// processor has it; on the bench it takes half the time of the plain loop.
// A group's vectors are gathered a row each, turned into one register per
// component (x of all eight, y of all eight, ...) for the arithmetic, and
// turned back into rows for the adds into the sums, which still go face by
// face and corner by corner. Every lane does the operations of the plain loop
// in its order, and vector square roots and divisions round each lane as the
// scalar ones do: the same bits, which the tests check.
namespace {

#if defined(TF_WIDE_NORMALS)
#define TF_AVX2 __attribute__((target("avx2")))

// A vertex's sum with a fourth float, so that one vector load, add and store
// update it; the fourth float counts the corners added since the last fold.
struct alignas(16) PaddedSum {
  float f[4];
};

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

// D3DXVec3Normalize on eight vectors: length sqrt((x*x + y*y) + z*z), each
// component divided by it, the zero vector kept; lanes of length 0 divide by 1
// so that no lane divides by zero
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

// The corners of the eight faces from `first` on. A last group of fewer faces
// is filled up with copies of its first corner (faces of zero area), which are
// worked out but never added to any sum.
template <typename Index>
inline const Index* GroupCorners8(const Index* indices, int first, int length, Index (&padded)[24]) {
  const Index* corners = indices + 3 * static_cast<size_t>(first);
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
template <typename Index>
TF_AVX2 __attribute__((always_inline)) inline void NormalsGroup(const TangentVertex* vertices, const Index* corners,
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
template <typename Index>
TF_AVX2 __attribute__((always_inline)) inline void NormalsBlock(const TangentVertex* vertices, const Index* indices,
                                                                 int first, int faces, PaddedSum* sum) {
  alignas(32) __m128 normals[kBlockFaces];
  for (int group = 0; group < faces; group += 8) {
    Index padded[24];
    const int length = std::min(8, faces - group);
    NormalsGroup(vertices, GroupCorners8(indices, first + group, length, padded), normals + group);
  }
  const Index* corners = indices + 3 * static_cast<size_t>(first);
#pragma GCC unroll 8
  for (int face = 0; face < faces; ++face) {
    const Index* c = corners + 3 * face;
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

template <typename Index>
TF_AVX2 void Avx2Normals(TangentVertex* vertices, int vertexCount, const Index* indices, int faceCount) {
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

#undef TF_AVX2
#endif

}  // namespace

PassCore WideNormals() {
#if defined(TF_WIDE_NORMALS)
  static const PassCore core = __builtin_cpu_supports("avx2") ? Avx2Normals<WORD> : nullptr;
  return core;
#else
  return nullptr;
#endif
}

PassCore32 WideNormals32() {
#if defined(TF_WIDE_NORMALS)
  static const PassCore32 core = __builtin_cpu_supports("avx2") ? Avx2Normals<DWORD> : nullptr;
  return core;
#else
  return nullptr;
#endif
}

namespace {

// The one procedure of both passes: locks the mesh, checks it, runs the core
// for its index width on it and unlocks it again. Any failure, of a lock, of
// the check or inside the core, is one report (`failure`, from `function`)
// and a result of 1; then neither buffer is unlocked: the report is the whole
// of the handling, and the caller goes on either way.
int RunPass(ID3DXMesh* mesh, PassCore core, PassCore32 core32, const char* failure, const char* function) {
  void* indices = nullptr;
  TangentVertex* vertices = nullptr;
  if (!LockMesh(mesh, &indices, &vertices)) {
    ShowError(failure, ".\\draw", function, __LINE__);
    return 1;
  }
  try {
    const int faceCount = static_cast<int>(mesh->GetNumFaces());
    const int vertexCount = static_cast<int>(mesh->GetNumVertices());
    // a mesh of more than 65,536 vertices holds 32-bit indices
    if (mesh->GetOptions() & D3DXMESH_32BIT) {
      const auto* wide = static_cast<const DWORD*>(indices);
      RequireSoundMesh(mesh, wide, faceCount, vertexCount);
      core32(vertices, vertexCount, wide, faceCount);
    } else {
      const auto* narrow = static_cast<const WORD*>(indices);
      RequireSoundMesh(mesh, narrow, faceCount, vertexCount);
      core(vertices, vertexCount, narrow, faceCount);
    }
  } catch (...) {
    ShowError(failure, ".\\draw", function, __LINE__);
    return 1;
  }
  mesh->UnlockVertexBuffer();
  mesh->UnlockIndexBuffer();
  return 0;
}

}  // namespace

int MyComputeNormals(ID3DXMesh* mesh) {
  // the wide form where there is one: the same bits as the plain loop
  const PassCore core = WideNormals() != nullptr ? WideNormals() : CalcNormals;
  const PassCore32 core32 = WideNormals32() != nullptr ? WideNormals32() : CalcNormals32;
  return RunPass(mesh, core, core32, kNormalsFailure, "MyComputeNormals");
}

int MyComputeTangents(ID3DXMesh* mesh) {
  return RunPass(mesh, CalcTangents, CalcTangents32, kTangentsFailure, "MyComputeTangents");
}
