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
// gives the same bits; faster code must keep that order.
#include <cstdint>
#include <stdexcept>
#include <vector>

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

}  // namespace

void CalcNormals(TangentVertex* vertices, int vertexCount, const WORD* indices, int faceCount) {
  // working storage, zeroed
  std::vector<D3DXVECTOR3> sums(ArrayLength(vertexCount), D3DXVECTOR3(0.0f, 0.0f, 0.0f));
  std::vector<int32_t> counts(ArrayLength(vertexCount), 0);

  // every face adds its unit normal once per corner, whatever its area
  for (int f = 0; f < faceCount; ++f) {
    const WORD i0 = indices[3 * f], i1 = indices[3 * f + 1], i2 = indices[3 * f + 2];
    const D3DXVECTOR3& p0 = vertices[i0].position;
    const D3DXVECTOR3& p1 = vertices[i1].position;
    const D3DXVECTOR3& p2 = vertices[i2].position;
    const D3DXVECTOR3 a = p1 - p0;
    const D3DXVECTOR3 b = p2 - p0;
    D3DXVECTOR3 n(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
    D3DXVec3Normalize(&n, &n);
    sums[i0] += n;
    sums[i1] += n;
    sums[i2] += n;
    ++counts[i0];
    ++counts[i1];
    ++counts[i2];
  }

  // average and normalise; a vertex no face uses gets the zero vector rather
  // than the NaN that 0 * (1 / 0) would give
  for (int i = 0; i < vertexCount; ++i) {
    D3DXVECTOR3 t(0.0f, 0.0f, 0.0f);
    if (counts[i] != 0) {
      const float reciprocal = 1.0f / static_cast<float>(counts[i]);
      t = sums[i] * reciprocal;
      D3DXVec3Normalize(&t, &t);
    }
    vertices[i].normal = t;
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

  for (int j = 0; j < vertexCount; ++j) {
    D3DXVec3Normalize(&binormalSums[j], &binormalSums[j]);
    vertices[j].binormal = binormalSums[j];
    D3DXVec3Normalize(&tangentSums[j], &tangentSums[j]);
    vertices[j].tangent = tangentSums[j];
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
