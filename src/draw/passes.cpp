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
// since the order of additions into one vertex is part of the result.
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

}  // namespace

void CalcNormals(TangentVertex* vertices, int vertexCount, const WORD* indices, int faceCount) {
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

void CalcTangents(TangentVertex* vertices, int vertexCount, const WORD* indices, int faceCount) {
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
