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
// gives the same bits; faster code must keep that order. The normalisations,
// the dearest steps, run four at a time over blocks of vectors with the exact
// rounding of the scalar ones. The sums are still added face by face: the
// order of additions into one vertex is part of the result.
#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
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

// Vectors a block at a time, one array per component, so that several
// normalisations share one vector instruction.
constexpr int kBlock = 128;
struct FloatBlock {
  alignas(16) float x[kBlock];
  alignas(16) float y[kBlock];
  alignas(16) float z[kBlock];
};

// Normalises the first `length` vectors of a block in place with exactly the
// arithmetic of D3DXVec3Normalize: length sqrt((x*x + y*y) + z*z) in single
// precision, each component divided by it, a vector of length 0 set to zero.
// Vector square roots and divisions round each lane as the scalar ones do,
// so the bits are the same on either path.
void NormalizeBlock(FloatBlock* block, int length) {
  int k = 0;
#if defined(__SSE2__)
  const __m128 zero = _mm_setzero_ps();
  const __m128 one = _mm_set1_ps(1.0f);
  for (; k + 4 <= length; k += 4) {
    const __m128 x = _mm_load_ps(block->x + k);
    const __m128 y = _mm_load_ps(block->y + k);
    const __m128 z = _mm_load_ps(block->z + k);
    const __m128 squares = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z));
    const __m128 norm = _mm_sqrt_ps(squares);
    const __m128 isZero = _mm_cmpeq_ps(norm, zero);
    // lanes of length 0 divide by 1 and are then cleared
    const __m128 divisor = _mm_or_ps(_mm_and_ps(isZero, one), _mm_andnot_ps(isZero, norm));
    _mm_store_ps(block->x + k, _mm_andnot_ps(isZero, _mm_div_ps(x, divisor)));
    _mm_store_ps(block->y + k, _mm_andnot_ps(isZero, _mm_div_ps(y, divisor)));
    _mm_store_ps(block->z + k, _mm_andnot_ps(isZero, _mm_div_ps(z, divisor)));
  }
#endif
  for (; k < length; ++k) {
    D3DXVECTOR3 v(block->x[k], block->y[k], block->z[k]);
    D3DXVec3Normalize(&v, &v);
    block->x[k] = v.x;
    block->y[k] = v.y;
    block->z[k] = v.z;
  }
}

// 1 / count in single precision; the small counts every mesh has come from a
// table divided out once, at compile time, with the same rounding.
constexpr int kTabulatedCounts = 32;
constexpr std::array<float, kTabulatedCounts> kReciprocals = [] {
  std::array<float, kTabulatedCounts> table{};
  for (int i = 1; i < kTabulatedCounts; ++i) table[i] = 1.0f / static_cast<float>(i);
  return table;
}();
float Reciprocal(int32_t count) {
  return count < kTabulatedCounts ? kReciprocals[count] : 1.0f / static_cast<float>(count);
}

}  // namespace

void CalcNormals(TangentVertex* vertices, int vertexCount, const WORD* indices, int faceCount) {
  // working storage, zeroed
  std::vector<D3DXVECTOR3> sums(ArrayLength(vertexCount), D3DXVECTOR3(0.0f, 0.0f, 0.0f));
  std::vector<int32_t> counts(ArrayLength(vertexCount), 0);

  // every face adds its unit normal once per corner, whatever its area; the
  // faces go a block at a time so that their normalisations run side by side
  FloatBlock n;
  for (int first = 0; first < faceCount; first += kBlock) {
    const int length = std::min(kBlock, faceCount - first);
    const WORD* corners = indices + 3 * static_cast<size_t>(first);
    for (int k = 0; k < length; ++k) {
      const D3DXVECTOR3& p0 = vertices[corners[3 * k]].position;
      const D3DXVECTOR3& p1 = vertices[corners[3 * k + 1]].position;
      const D3DXVECTOR3& p2 = vertices[corners[3 * k + 2]].position;
      const D3DXVECTOR3 a = p1 - p0;
      const D3DXVECTOR3 b = p2 - p0;
      n.x[k] = a.y * b.z - a.z * b.y;
      n.y[k] = a.z * b.x - a.x * b.z;
      n.z[k] = a.x * b.y - a.y * b.x;
    }
    NormalizeBlock(&n, length);
    for (int k = 0; k < length; ++k) {
      for (int corner = 0; corner < 3; ++corner) {
        const WORD i = corners[3 * k + corner];
        sums[i].x += n.x[k];
        sums[i].y += n.y[k];
        sums[i].z += n.z[k];
        ++counts[i];
      }
    }
  }

  // average and normalise; a vertex no face uses gets the zero vector rather
  // than the NaN that 0 * (1 / 0) would give: its reciprocal is taken as 0
  for (int first = 0; first < vertexCount; first += kBlock) {
    const int length = std::min(kBlock, vertexCount - first);
    for (int k = 0; k < length; ++k) {
      const int32_t count = counts[first + k];
      const float reciprocal = count == 0 ? 0.0f : Reciprocal(count);
      const D3DXVECTOR3 t = sums[first + k] * reciprocal;
      n.x[k] = t.x;
      n.y[k] = t.y;
      n.z[k] = t.z;
    }
    NormalizeBlock(&n, length);
    for (int k = 0; k < length; ++k) vertices[first + k].normal = D3DXVECTOR3(n.x[k], n.y[k], n.z[k]);
  }
}

void CalcTangents(TangentVertex* vertices, int vertexCount, const WORD* indices, int faceCount) {
  // binormal sums, then tangent sums, zeroed
  std::vector<D3DXVECTOR3> binormalSums(ArrayLength(vertexCount), D3DXVECTOR3(0.0f, 0.0f, 0.0f));
  std::vector<D3DXVECTOR3> tangentSums(ArrayLength(vertexCount), D3DXVECTOR3(0.0f, 0.0f, 0.0f));

  for (int f = 0; f < faceCount; ++f) {
    const WORD i0 = indices[3 * f], i1 = indices[3 * f + 1], i2 = indices[3 * f + 2];
    const TangentVertex& v0 = vertices[i0];
    const TangentVertex& v1 = vertices[i1];
    const TangentVertex& v2 = vertices[i2];
    const D3DXVECTOR3 e1 = v1.position - v0.position;
    const D3DXVECTOR3 e2 = v2.position - v0.position;
    const float du1 = v1.u - v0.u, dv1 = v1.v - v0.v;
    const float du2 = v2.u - v0.u, dv2 = v2.v - v0.v;
    // a zero determinant gives an infinite r and non-finite S and T, which
    // are summed like any other values: that is not a failure
    const float r = 1.0f / (du1 * dv2 - du2 * dv1);
    const D3DXVECTOR3 s(r * (dv2 * e1.x - dv1 * e2.x), r * (dv2 * e1.y - dv1 * e2.y),
                        r * (dv2 * e1.z - dv1 * e2.z));
    const D3DXVECTOR3 t(r * (du1 * e2.x - du2 * e1.x), r * (du1 * e2.y - du2 * e1.y),
                        r * (du1 * e2.z - du2 * e1.z));
    binormalSums[i0] += s;
    binormalSums[i1] += s;
    binormalSums[i2] += s;
    tangentSums[i0] += t;
    tangentSums[i1] += t;
    tangentSums[i2] += t;
  }

  // normalise both sums a block of vertices at a time
  FloatBlock b, t;
  for (int first = 0; first < vertexCount; first += kBlock) {
    const int length = std::min(kBlock, vertexCount - first);
    for (int k = 0; k < length; ++k) {
      const D3DXVECTOR3& binormal = binormalSums[first + k];
      const D3DXVECTOR3& tangent = tangentSums[first + k];
      b.x[k] = binormal.x, b.y[k] = binormal.y, b.z[k] = binormal.z;
      t.x[k] = tangent.x, t.y[k] = tangent.y, t.z[k] = tangent.z;
    }
    NormalizeBlock(&b, length);
    NormalizeBlock(&t, length);
    for (int k = 0; k < length; ++k) {
      vertices[first + k].binormal = D3DXVECTOR3(b.x[k], b.y[k], b.z[k]);
      vertices[first + k].tangent = D3DXVECTOR3(t.x[k], t.y[k], t.z[k]);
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
