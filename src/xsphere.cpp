// The sphere the program shows: radius 5 around the origin, 16 rings of 15
// vertices from the top (y = +5) to the bottom (y = -5), no shared seam column
// and no shared pole vertex, joined band by band into 450 triangles.
//
//   ring b      15b+l ---- 15b+l'         each quad (b, l) of band b, with
//                 |  \  second |          l' = (l + 1) mod 15, is two
//                 | first \    |          triangles, the first stored first
//   ring b+1  15(b+1)+l -- 15(b+1)+l'
#include <cmath>

#include "draw.h"
#include "xsphere.h"
#include "vertex.h"

namespace {

constexpr int kRings = 16;
constexpr int kColumns = 15;
constexpr int kBands = kRings - 1;
constexpr DWORD kVertices = kRings * kColumns;  // 240
constexpr DWORD kFaces = 2 * kBands * kColumns;  // 450
constexpr int kIndexEntries = 3 * static_cast<int>(kFaces);
constexpr float kRadius = 5.0f;
constexpr float kRingStep = 0.20943952f;    // pi / 15
constexpr float kColumnStep = 0.41887903f;  // 2 pi / 15
constexpr float kTextureStep = 0.06666667f;  // 1 / 15

void FillVertices(SphereVertex* vertices) {
  for (int r = 0; r < kRings; ++r) {
    const float theta = static_cast<float>(r) * kRingStep;
    const float sinTheta = static_cast<float>(std::sin(static_cast<double>(theta)));
    const float cosTheta = static_cast<float>(std::cos(static_cast<double>(theta)));
    const float y = kRadius * cosTheta;
    const float v = static_cast<float>(r) * kTextureStep;
    for (int j = 0; j < kColumns; ++j) {
      SphereVertex& vertex = vertices[kColumns * r + j];
      const float phi = static_cast<float>(j) * kColumnStep;
      const float dx = static_cast<float>(std::sin(static_cast<double>(phi)) * sinTheta);
      const float dz = static_cast<float>(std::cos(static_cast<double>(phi)) * sinTheta);
      vertex.normal = D3DXVECTOR3(dx, cosTheta, dz);
      D3DXVec3Normalize(&vertex.normal, &vertex.normal);
      // five times the direction before its normalisation
      vertex.position = D3DXVECTOR3(kRadius * dx, y, kRadius * dz);
      vertex.diffuse = 0xFFFFFFFF;
      vertex.u = 1.0f - static_cast<float>(j) * kTextureStep;
      vertex.v = v;
    }
  }
}

// Returns the number of entries passed, three per triangle.
int FillIndices(WORD* indices) {
  int count = 0;
  auto triangle = [&](int a, int b, int c) {
    indices[count] = static_cast<WORD>(a);
    indices[count + 1] = static_cast<WORD>(b);
    indices[count + 2] = static_cast<WORD>(c);
    count += 3;
  };
  for (int b = 0; b < kBands; ++b) {
    for (int l = 0; l < kColumns; ++l) {
      const int next = (l + 1) % kColumns;
      const int upperLeft = kColumns * b + l, upperRight = kColumns * b + next;
      const int lowerLeft = kColumns * (b + 1) + l, lowerRight = kColumns * (b + 1) + next;
      if (b < kBands - 1) {
        triangle(upperLeft, lowerLeft, lowerRight);
      } else {
        // in the last band the first triangle would join two bottom-pole
        // vertices less than 1e-6 apart; it repeats the quad's second
        // triangle instead, so that every face is a real face of the sphere
        triangle(upperLeft, lowerRight, upperRight);
      }
      triangle(upperLeft, lowerRight, upperRight);
    }
  }
  return count;
}

}  // namespace

bool BuildSphereMesh(IDirect3DDevice9* device, ID3DXMesh** mesh) {
  if (D3DXCreateMeshFVF(kFaces, kVertices, D3DXMESH_SYSTEMMEM, SPHERE_LAYOUT, device, mesh) != 0) {
    ShowError("Error Creating Mesh", ".\\xsphere", "BuildSphereMesh", __LINE__);
    return false;
  }

  void* indexData = nullptr;
  void* vertexData = nullptr;
  const bool indicesLocked = (*mesh)->LockIndexBuffer(D3DLOCK_NOSYSLOCK, &indexData) == 0;
  if (!indicesLocked) ShowError("Error Locking Mesh Index Buffer", ".\\xsphere", "BuildSphereMesh", __LINE__);
  const bool verticesLocked = (*mesh)->LockVertexBuffer(D3DLOCK_NOSYSLOCK, &vertexData) == 0;
  if (!verticesLocked) ShowError("Error Locking Mesh Vertex Buffer", ".\\xsphere", "BuildSphereMesh", __LINE__);
  if (!indicesLocked || !verticesLocked) {
    // write nothing into a half-locked mesh; the caller still owns and releases it
    if (verticesLocked) (*mesh)->UnlockVertexBuffer();
    if (indicesLocked) (*mesh)->UnlockIndexBuffer();
    return false;
  }

  FillVertices(static_cast<SphereVertex*>(vertexData));
  if (FillIndices(static_cast<WORD*>(indexData)) != kIndexEntries) {
    ShowError("Warning Indices Creation Count Wrong", ".\\xsphere", "BuildSphereMesh", __LINE__);
  }

  (*mesh)->UnlockVertexBuffer();
  (*mesh)->UnlockIndexBuffer();
  return true;
}
