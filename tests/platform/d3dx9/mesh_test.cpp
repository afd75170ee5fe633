// The D3DX mesh layer: layout codes, creation, locks, cloning by meaning and
// drawing a subset, checked against a device that records its calls.
#include <gtest/gtest.h>

#include <cstring>

#include <d3dx9.h>
#include <standin/testing.h>

#include "object_counts.h"
#include "recording_device.h"
#include "vertex.h"

namespace {

using standin::Kind;
using standin::Op;

// Reference layout sizes, worked out by hand from the field sizes and order.
struct LayoutCase {
  const char* name;
  DWORD fvf;
  UINT bytes;
};
const LayoutCase kLayouts[] = {
    {"sphere vertex", SPHERE_LAYOUT, 36},
    {"tangent vertex (sets of 2, 3, 3 floats)", TANGENT_LAYOUT, 56},
    {"XYZ | DIFFUSE (line vertex)", 0x42, 16},
    {"XYZRHW | DIFFUSE (screen vertex)", 0x44, 20},
    {"XYZ alone", D3DFVF_XYZ, 12},
    {"XYZW", 0x4002, 16},
    {"XYZB2 | NORMAL", 0x0008 | D3DFVF_NORMAL, 32},
    {"XYZ | PSIZE | DIFFUSE | SPECULAR", D3DFVF_XYZ | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_SPECULAR, 24},
    {"one set of 1 float", D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE1(0), 16},
    {"set 1 of 4 floats", D3DFVF_XYZ | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE4(1), 36},
    {"size bits of an absent set are ignored", D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(1), 20},
    {"eight sets", D3DFVF_XYZ | D3DFVF_TEX8, 12 + 8 * 8},
    // codes the library cannot lay out give 0
    {"more than eight sets", D3DFVF_XYZ | 0x900, 0},
    {"reserved bit", D3DFVF_XYZ | D3DFVF_RESERVED0, 0},
    {"last blend weight as UBYTE4", 0x0006 | 0x1000, 0},
    {"unknown position code", 0x4004, 0},
};

TEST(Layout, DecodesSizeFromTheCode) {
  for (const LayoutCase& c : kLayouts) {
    EXPECT_EQ(D3DXGetFVFVertexSize(c.fvf), c.bytes) << c.name;
  }
}

class MeshTest : public ::testing::Test {
 protected:
  // calls are counted from the test's start, as objects are (counted)
  void SetUp() override { standin::ResetAll(); }

  ID3DXMesh* Create(DWORD faces, DWORD vertices, DWORD fvf) {
    ID3DXMesh* mesh = nullptr;
    EXPECT_EQ(D3DXCreateMeshFVF(faces, vertices, D3DXMESH_SYSTEMMEM, fvf, &device, &mesh), D3D_OK);
    return mesh;
  }
  template <typename T>
  T* LockVertices(ID3DXMesh* mesh) {
    void* data = nullptr;
    EXPECT_EQ(mesh->LockVertexBuffer(D3DLOCK_NOSYSLOCK, &data), D3D_OK);
    return static_cast<T*>(data);
  }
  WORD* LockIndices(ID3DXMesh* mesh) {
    void* data = nullptr;
    EXPECT_EQ(mesh->LockIndexBuffer(D3DLOCK_NOSYSLOCK, &data), D3D_OK);
    return static_cast<WORD*>(data);
  }

  RecordingDevice device;
  const ObjectCountsSince counted;
};

TEST_F(MeshTest, CreationGivesTheAskedCountsAndLayout) {
  ID3DXMesh* mesh = Create(450, 240, SPHERE_LAYOUT);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->GetNumFaces(), 450u);
  EXPECT_EQ(mesh->GetNumVertices(), 240u);
  EXPECT_EQ(mesh->GetFVF(), SPHERE_LAYOUT);
  EXPECT_EQ(mesh->GetNumBytesPerVertex(), 36u);
  EXPECT_EQ(mesh->GetOptions(), static_cast<DWORD>(D3DXMESH_SYSTEMMEM));
  mesh->Release();
}

TEST_F(MeshTest, CreationGivesZeroedIndicesAndAttributes) {
  // so that a fresh mesh is deterministic
  ID3DXMesh* mesh = Create(450, 240, SPHERE_LAYOUT);
  ASSERT_NE(mesh, nullptr);
  const WORD* indices = LockIndices(mesh);
  for (int i = 0; i < 1350; ++i) ASSERT_EQ(indices[i], 0) << "entry " << i;
  mesh->UnlockIndexBuffer();
  DWORD* attributes = nullptr;
  ASSERT_EQ(mesh->LockAttributeBuffer(0, &attributes), D3D_OK);
  for (int f = 0; f < 450; ++f) ASSERT_EQ(attributes[f], 0u) << "face " << f;
  mesh->UnlockAttributeBuffer();
  mesh->Release();
}

TEST_F(MeshTest, MeshHoldsItsDeviceUntilItGoes) {
  const standin::ObjectCounts before = counted(Kind::Mesh);
  ID3DXMesh* mesh = Create(450, 240, SPHERE_LAYOUT);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(device.references, 2u);
  EXPECT_EQ(counted(Kind::Mesh).live(), before.live() + 1);

  IDirect3DDevice9* owner = nullptr;
  ASSERT_EQ(mesh->GetDevice(&owner), D3D_OK);
  EXPECT_EQ(owner, &device);
  EXPECT_EQ(device.references, 3u);
  owner->Release();

  EXPECT_EQ(mesh->AddRef(), 2u);
  EXPECT_EQ(mesh->Release(), 1u);
  EXPECT_EQ(counted(Kind::Mesh).destroyed, before.destroyed);
  EXPECT_EQ(mesh->Release(), 0u);
  EXPECT_EQ(counted(Kind::Mesh).created, before.created + 1);
  EXPECT_EQ(counted(Kind::Mesh).destroyed, before.destroyed + 1);
  EXPECT_EQ(device.references, 1u);
}

TEST_F(MeshTest, RefusedCreationLeavesTheOutParameterAlone) {
  ID3DXMesh* const sentinel = reinterpret_cast<ID3DXMesh*>(0x1234);
  struct Case {
    const char* name;
    DWORD faces, vertices, options, fvf;
    bool withDevice;
  };
  const Case cases[] = {
      {"no device", 450, 240, D3DXMESH_SYSTEMMEM, SPHERE_LAYOUT, false},
      {"no faces", 0, 240, D3DXMESH_SYSTEMMEM, SPHERE_LAYOUT, true},
      {"no vertices", 450, 0, D3DXMESH_SYSTEMMEM, SPHERE_LAYOUT, true},
      {"more vertices than 16-bit indices name", 1, 65537, D3DXMESH_SYSTEMMEM, SPHERE_LAYOUT, true},
      {"more vertices than 32-bit meshes hold", 1, (1u << 24) + 1, D3DXMESH_SYSTEMMEM | D3DXMESH_32BIT,
       SPHERE_LAYOUT, true},
      {"layout it cannot lay out", 450, 240, D3DXMESH_SYSTEMMEM, D3DFVF_XYZ | 0x1000, true},
      {"empty layout", 450, 240, D3DXMESH_SYSTEMMEM, 0, true},
  };
  for (const Case& c : cases) {
    ID3DXMesh* mesh = sentinel;
    EXPECT_EQ(D3DXCreateMeshFVF(c.faces, c.vertices, c.options, c.fvf, c.withDevice ? &device : nullptr, &mesh),
              D3DERR_INVALIDCALL)
        << c.name;
    EXPECT_EQ(mesh, sentinel) << c.name;
  }
  EXPECT_EQ(D3DXCreateMeshFVF(450, 240, D3DXMESH_SYSTEMMEM, SPHERE_LAYOUT, &device, nullptr), D3DERR_INVALIDCALL);
  // 65,536 vertices is the most 16-bit indices can name, and allowed
  ID3DXMesh* largest = Create(1, 65536, D3DFVF_XYZ);
  ASSERT_NE(largest, nullptr);
  largest->Release();

  standin::FailCalls(Op::CreateMeshFVF);
  ID3DXMesh* mesh = sentinel;
  EXPECT_EQ(D3DXCreateMeshFVF(450, 240, D3DXMESH_SYSTEMMEM, SPHERE_LAYOUT, &device, &mesh), D3DERR_INVALIDCALL);
  EXPECT_EQ(mesh, sentinel);

  EXPECT_EQ(counted(Kind::Mesh).created, 1u);
  EXPECT_EQ(counted(Kind::Mesh).live(), 0u);
  EXPECT_EQ(device.references, 1u);
}

TEST_F(MeshTest, LocksNestAndReachTheSameData) {
  ID3DXMesh* mesh = Create(2, 4, 0x42);
  ASSERT_NE(mesh, nullptr);
  WORD* indices = LockIndices(mesh);
  indices[5] = 3;
  // locks nest: a second lock gives the same array and needs its own unlock
  EXPECT_EQ(LockIndices(mesh), indices);
  EXPECT_EQ(mesh->UnlockIndexBuffer(), D3D_OK);
  EXPECT_EQ(mesh->UnlockIndexBuffer(), D3D_OK);
  EXPECT_EQ(mesh->UnlockIndexBuffer(), D3DERR_INVALIDCALL);
  EXPECT_EQ(mesh->UnlockVertexBuffer(), D3DERR_INVALIDCALL);
  EXPECT_EQ(LockIndices(mesh)[5], 3);
  mesh->UnlockIndexBuffer();
  mesh->Release();
  EXPECT_EQ(counted(Kind::Mesh).live(), 0u);
}

TEST_F(MeshTest, FailedLockLeavesThePointerAndHoldsNothing) {
  ID3DXMesh* mesh = Create(2, 4, 0x42);
  ASSERT_NE(mesh, nullptr);
  void* const untouched = reinterpret_cast<void*>(0x5678);
  for (Op op : {Op::LockIndexBuffer, Op::LockVertexBuffer}) {
    standin::FailCalls(op);
    void* data = untouched;
    const HRESULT result = op == Op::LockIndexBuffer ? mesh->LockIndexBuffer(D3DLOCK_NOSYSLOCK, &data)
                                                     : mesh->LockVertexBuffer(D3DLOCK_NOSYSLOCK, &data);
    EXPECT_EQ(result, D3DERR_INVALIDCALL);
    EXPECT_EQ(data, untouched);
  }
  // a failed lock holds nothing to unlock
  EXPECT_EQ(mesh->UnlockIndexBuffer(), D3DERR_INVALIDCALL);
  EXPECT_EQ(mesh->UnlockVertexBuffer(), D3DERR_INVALIDCALL);
  mesh->Release();
  EXPECT_EQ(counted(Kind::Mesh).live(), 0u);
}

TEST_F(MeshTest, CloneCopiesEachFieldByMeaning) {
  ID3DXMesh* sphere = Create(2, 3, SPHERE_LAYOUT);
  ASSERT_NE(sphere, nullptr);
  SphereVertex* source = LockVertices<SphereVertex>(sphere);
  for (int i = 0; i < 3; ++i) {
    const float k = static_cast<float>(i + 1);
    source[i] = SphereVertex{{k, -k, 0.5f * k}, {0.0f, k, 0.0f}, 0xFF00FF00u + static_cast<DWORD>(i),
                             0.25f * k, -0.125f * k};
  }
  sphere->UnlockVertexBuffer();
  WORD* indices = LockIndices(sphere);
  const WORD pattern[6] = {0, 1, 2, 2, 1, 0};
  std::memcpy(indices, pattern, sizeof pattern);
  sphere->UnlockIndexBuffer();
  DWORD* attributes = nullptr;
  sphere->LockAttributeBuffer(0, &attributes);
  attributes[1] = 7;
  sphere->UnlockAttributeBuffer();

  ID3DXMesh* prepared = nullptr;
  ASSERT_EQ(sphere->CloneMeshFVF(D3DXMESH_SYSTEMMEM, TANGENT_LAYOUT, &device, &prepared), D3D_OK);
  ASSERT_NE(prepared, nullptr);
  EXPECT_EQ(device.references, 3u);  // one each
  sphere->Release();                 // the clone stands on its own

  EXPECT_EQ(prepared->GetNumFaces(), 2u);
  EXPECT_EQ(prepared->GetNumVertices(), 3u);
  EXPECT_EQ(prepared->GetNumBytesPerVertex(), 56u);
  EXPECT_EQ(prepared->GetFVF(), TANGENT_LAYOUT);
  const TangentVertex* target = LockVertices<TangentVertex>(prepared);
  for (int i = 0; i < 3; ++i) {
    const float k = static_cast<float>(i + 1);
    EXPECT_EQ(target[i].position, D3DXVECTOR3(k, -k, 0.5f * k)) << i;
    EXPECT_EQ(target[i].normal, D3DXVECTOR3(0.0f, k, 0.0f)) << i;
    EXPECT_EQ(target[i].u, 0.25f * k) << i;
    EXPECT_EQ(target[i].v, -0.125f * k) << i;
    // sets 1 and 2 exist only in the target: they start at zero
    EXPECT_EQ(target[i].binormal, D3DXVECTOR3(0.0f, 0.0f, 0.0f)) << i;
    EXPECT_EQ(target[i].tangent, D3DXVECTOR3(0.0f, 0.0f, 0.0f)) << i;
  }
  prepared->UnlockVertexBuffer();
  EXPECT_EQ(std::memcmp(LockIndices(prepared), pattern, sizeof pattern), 0);
  prepared->UnlockIndexBuffer();
  prepared->LockAttributeBuffer(0, &attributes);
  EXPECT_EQ(attributes[0], 0u);
  EXPECT_EQ(attributes[1], 7u);
  prepared->UnlockAttributeBuffer();

  // back to a position-and-colour layout: the colour it never had is zero,
  // texture set 0 of 2 floats into a set of 1 keeps the first float
  ID3DXMesh* lines = nullptr;
  const DWORD lineLayout = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE1(0);
  ASSERT_EQ(prepared->CloneMeshFVF(D3DXMESH_SYSTEMMEM, lineLayout, &device, &lines), D3D_OK);
  struct LineVertex {
    D3DXVECTOR3 position;
    DWORD diffuse;
    float u;
  };
  const LineVertex* line = LockVertices<LineVertex>(lines);
  EXPECT_EQ(line[2].position, D3DXVECTOR3(3.0f, -3.0f, 1.5f));
  EXPECT_EQ(line[2].diffuse, 0u);
  EXPECT_EQ(line[2].u, 0.75f);
  lines->UnlockVertexBuffer();
  lines->Release();
  prepared->Release();
  EXPECT_EQ(counted(Kind::Mesh).created, 3u);
  EXPECT_EQ(counted(Kind::Mesh).live(), 0u);
  EXPECT_EQ(device.references, 1u);
}

TEST_F(MeshTest, FailedCloneMakesNothing) {
  ID3DXMesh* sphere = Create(2, 3, SPHERE_LAYOUT);
  ASSERT_NE(sphere, nullptr);
  ID3DXMesh* const sentinel = reinterpret_cast<ID3DXMesh*>(0x1234);
  ID3DXMesh* clone = sentinel;
  standin::FailCalls(Op::CloneMeshFVF);
  EXPECT_EQ(sphere->CloneMeshFVF(D3DXMESH_SYSTEMMEM, TANGENT_LAYOUT, &device, &clone), D3DERR_INVALIDCALL);
  EXPECT_EQ(sphere->CloneMeshFVF(D3DXMESH_SYSTEMMEM, TANGENT_LAYOUT, nullptr, &clone), D3DERR_INVALIDCALL);
  EXPECT_EQ(sphere->CloneMeshFVF(D3DXMESH_SYSTEMMEM, 0x1000 | D3DFVF_XYZ, &device, &clone), D3DERR_INVALIDCALL);
  EXPECT_EQ(sphere->CloneMeshFVF(D3DXMESH_SYSTEMMEM, TANGENT_LAYOUT, &device, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(clone, sentinel);
  EXPECT_EQ(standin::CallCount(Op::CloneMeshFVF), 4u);
  EXPECT_EQ(counted(Kind::Mesh).created, 1u);
  EXPECT_EQ(device.references, 2u);
  sphere->Release();
  EXPECT_EQ(counted(Kind::Mesh).live(), 0u);
}

TEST_F(MeshTest, DrawSubsetDrawsTheFacesOfThatAttribute) {
  ID3DXMesh* mesh = Create(3, 4, TANGENT_LAYOUT);
  ASSERT_NE(mesh, nullptr);
  WORD* indices = LockIndices(mesh);
  const WORD faces[9] = {0, 1, 2, 1, 3, 2, 3, 0, 2};
  std::memcpy(indices, faces, sizeof faces);
  mesh->UnlockIndexBuffer();
  const void* vertices = LockVertices<void>(mesh);
  mesh->UnlockVertexBuffer();

  // every face carries attribute 0: one draw of all of them
  ASSERT_EQ(mesh->DrawSubset(0), D3D_OK);
  ASSERT_EQ(device.indexedDraws.size(), 1u);
  const IndexedDraw& all = device.indexedDraws[0];
  EXPECT_EQ(all.fvf, TANGENT_LAYOUT);
  EXPECT_EQ(all.type, D3DPT_TRIANGLELIST);
  EXPECT_EQ(all.minVertexIndex, 0u);
  EXPECT_EQ(all.numVertices, 4u);
  EXPECT_EQ(all.primitiveCount, 3u);
  EXPECT_EQ(all.indices, std::vector<WORD>(faces, faces + 9));
  EXPECT_EQ(all.indexFormat, D3DFMT_INDEX16);
  EXPECT_EQ(all.vertices, vertices);
  EXPECT_EQ(all.stride, 56u);

  // no face with attribute 1 yet: nothing drawn; then only face 1 has it
  ASSERT_EQ(mesh->DrawSubset(1), D3D_OK);
  EXPECT_EQ(device.indexedDraws.size(), 1u);
  DWORD* attributes = nullptr;
  mesh->LockAttributeBuffer(0, &attributes);
  attributes[1] = 1;
  mesh->UnlockAttributeBuffer();
  ASSERT_EQ(mesh->DrawSubset(1), D3D_OK);
  ASSERT_EQ(mesh->DrawSubset(0), D3D_OK);
  ASSERT_EQ(device.indexedDraws.size(), 3u);
  EXPECT_EQ(device.indexedDraws[1].indices, std::vector<WORD>({1, 3, 2}));
  EXPECT_EQ(device.indexedDraws[2].indices, std::vector<WORD>({0, 1, 2, 3, 0, 2}));
  EXPECT_EQ(device.indexedDraws[2].primitiveCount, 2u);
  mesh->Release();
}

}  // namespace
