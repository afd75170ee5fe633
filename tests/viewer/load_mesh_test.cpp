// Mesh preparation on the real software device: the prepared sphere, and every
// failure chain with what is released and what stays in ViewerState.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <d3dx9.h>
#include <standin/testing.h>

#include "device_fixture.h"
#include "draw.h"
#include "reports.h"
#include "vertex.h"
#include "xsphere.h"

namespace {

using standin::Kind;
using standin::Objects;
using standin::Op;

const ExpectedReport kStride{"Vertex Size MisAlignment Error", ".\\draw", "LoadMesh"};

template <typename T>
std::vector<T> ReadVertices(ID3DXMesh* mesh) {
  void* data = nullptr;
  EXPECT_EQ(mesh->LockVertexBuffer(0, &data), D3D_OK);
  std::vector<T> vertices(static_cast<T*>(data), static_cast<T*>(data) + mesh->GetNumVertices());
  mesh->UnlockVertexBuffer();
  return vertices;
}

std::vector<WORD> ReadIndices(ID3DXMesh* mesh) {
  void* data = nullptr;
  EXPECT_EQ(mesh->LockIndexBuffer(0, &data), D3D_OK);
  std::vector<WORD> indices(static_cast<WORD*>(data), static_cast<WORD*>(data) + 3 * mesh->GetNumFaces());
  mesh->UnlockIndexBuffer();
  return indices;
}

class LoadMeshTest : public DeviceFixture {
 protected:
  static constexpr int kWidth = 160;
  static constexpr int kHeight = 120;
  LoadMeshTest() : DeviceFixture(kWidth, kHeight) {}

  // The sphere as the builder makes it, for comparison (made and released here).
  void BuildReference() {
    ID3DXMesh* sphere = nullptr;
    ASSERT_TRUE(BuildSphereMesh(ViewerState.device, &sphere));
    sphereVertices = ReadVertices<SphereVertex>(sphere);
    sphereIndices = ReadIndices(sphere);
    sphere->Release();
    standin::ResetAll();
    standin::CaptureMessageBoxes(true);
  }

  std::vector<SphereVertex> sphereVertices;
  std::vector<WORD> sphereIndices;
};

bool UnitAndFinite(const D3DXVECTOR3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) &&
         std::fabs(D3DXVec3Length(&v) - 1.0f) < 1e-5f;
}

TEST_F(LoadMeshTest, PreparesTheSphereWithAFullFrameAtEveryVertex) {
  BuildReference();
  const unsigned before = Objects(Kind::Mesh).created;
  ASSERT_TRUE(LoadMesh());
  ExpectReports({});
  // the temporary sphere was made and released exactly once
  EXPECT_EQ(Objects(Kind::Mesh).created, before + 2);
  EXPECT_EQ(Objects(Kind::Mesh).live(), 1u);

  ID3DXMesh* mesh = ViewerState.mesh;
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->GetNumVertices(), 240u);
  EXPECT_EQ(mesh->GetNumFaces(), 450u);
  EXPECT_EQ(mesh->GetNumBytesPerVertex(), 56u);
  EXPECT_EQ(mesh->GetFVF(), TANGENT_LAYOUT);
  // both passes unlocked what they locked
  EXPECT_EQ(mesh->UnlockVertexBuffer(), D3DERR_INVALIDCALL);
  EXPECT_EQ(mesh->UnlockIndexBuffer(), D3DERR_INVALIDCALL);
  EXPECT_EQ(ReadIndices(mesh), sphereIndices);

  const std::vector<TangentVertex> prepared = ReadVertices<TangentVertex>(mesh);
  for (int i = 0; i < 240; ++i) {
    const TangentVertex& t = prepared[i];
    const SphereVertex& s = sphereVertices[i];
    EXPECT_EQ(std::memcmp(&t.position, &s.position, sizeof t.position), 0) << i;
    EXPECT_EQ(std::memcmp(&t.u, &s.u, sizeof(float)), 0) << i;
    EXPECT_EQ(std::memcmp(&t.v, &s.v, sizeof(float)), 0) << i;
    EXPECT_TRUE(UnitAndFinite(t.normal)) << i;
    EXPECT_TRUE(UnitAndFinite(t.binormal)) << i;
    EXPECT_TRUE(UnitAndFinite(t.tangent)) << i;
    // the averaged normal leans at most a few degrees off the builder's
    EXPECT_GT(D3DXVec3Dot(&t.normal, &s.normal), 0.99f) << i;
  }

  // face 0 alone gives vertex 0 its normal (faces 1 and 29 have no area);
  // vertex 15 leans off its meridian as the triangulation does. The figures
  // have three decimals, rounded half up (vertex 15's y is 0.97350), so the
  // tolerance is one unit of the last decimal.
  const struct {
    int index;
    D3DXVECTOR3 normal;
  } kNormals[] = {{0, {0.022f, 0.994f, 0.105f}}, {15, {0.013f, 0.974f, 0.228f}}};
  for (const auto& expected : kNormals) {
    const D3DXVECTOR3& n = prepared[expected.index].normal;
    EXPECT_NEAR(n.x, expected.normal.x, 1e-3f) << expected.index;
    EXPECT_NEAR(n.y, expected.normal.y, 1e-3f) << expected.index;
    EXPECT_NEAR(n.z, expected.normal.z, 1e-3f) << expected.index;
  }
  EXPECT_NE(prepared[0].normal, sphereVertices[0].normal);

  // at vertex 16 (ring 1, column 1: theta 12, phi 24 degrees) u grows against
  // the columns and v grows down the meridian: the frame is not swapped
  const float phi = 24.0f * 3.14159265f / 180.0f, theta = 12.0f * 3.14159265f / 180.0f;
  const D3DXVECTOR3 growingU(-std::cos(phi), 0.0f, std::sin(phi));
  const D3DXVECTOR3 growingV(std::cos(theta) * std::sin(phi), -std::sin(theta), std::cos(theta) * std::cos(phi));
  EXPECT_GT(D3DXVec3Dot(&prepared[16].binormal, &growingU), 0.95f);
  EXPECT_GT(D3DXVec3Dot(&prepared[16].tangent, &growingV), 0.95f);
}

TEST_F(LoadMeshTest, FailuresShowAsAChainAndReleaseTheTemporaryOnce) {
  struct Case {
    const char* name;
    Op op;
    unsigned skip;
    bool result;
    std::vector<ExpectedReport> reports;
    unsigned meshesMade;  // the temporary, and the prepared mesh when there is one
    bool prepared;        // ViewerState.mesh holds a mesh afterwards
  };
  const Case cases[] = {
      {"mesh creation", Op::CreateMeshFVF, 0, false, {kSphereCreateReport, kLoadMeshReport}, 0, false},
      {"index lock in the build", Op::LockIndexBuffer, 0, false, {kSphereIndexLockReport, kLoadMeshReport}, 1,
       false},
      {"vertex lock in the build", Op::LockVertexBuffer, 0, false, {kSphereVertexLockReport, kLoadMeshReport}, 1,
       false},
      {"conversion", Op::CloneMeshFVF, 0, false, {kLoadMeshReport}, 1, false},
      {"normal pass", Op::LockVertexBuffer, 1, true, {kNormalsReport}, 2, true},
      {"tangent pass", Op::LockVertexBuffer, 2, true, {kTangentsReport}, 2, true},
      // a prepared mesh of another stride: the passes refuse to walk it
      {"stride", Op::CloneMeshKeepsLayout, 0, false, {kNormalsReport, kTangentsReport, kStride}, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const standin::ObjectCounts start = Objects(Kind::Mesh);
    standin::FailCalls(c.op, c.skip);
    EXPECT_EQ(LoadMesh(), c.result);
    ExpectReports(c.reports);
    const standin::ObjectCounts after = Objects(Kind::Mesh);
    EXPECT_EQ(after.created - start.created, c.meshesMade);
    EXPECT_EQ(after.live(), c.prepared ? 1u : 0u);
    EXPECT_EQ(ViewerState.mesh != nullptr, c.prepared);
    if (c.op == Op::CloneMeshFVF) {
      // neither pass ran: the only index lock was the build's
      EXPECT_EQ(standin::CallCount(Op::LockIndexBuffer), 1u);
    }
    if (ViewerState.mesh != nullptr) {
      ViewerState.mesh->Release();
      ViewerState.mesh = nullptr;
    }
    standin::ResetAll();
    standin::CaptureMessageBoxes(true);
  }
}

TEST_F(LoadMeshTest, AFailedPassLeavesWhatTheConversionPutThere) {
  BuildReference();
  standin::FailCalls(Op::LockVertexBuffer, 1);  // the normal pass's lock
  ASSERT_TRUE(LoadMesh());
  ExpectReports({kNormalsReport});
  // the pass left its index lock in place; release it to read the data back
  EXPECT_EQ(ViewerState.mesh->UnlockIndexBuffer(), D3D_OK);
  std::vector<TangentVertex> prepared = ReadVertices<TangentVertex>(ViewerState.mesh);
  for (int i = 0; i < 240; ++i) {
    EXPECT_EQ(std::memcmp(&prepared[i].normal, &sphereVertices[i].normal, 12), 0) << i;
    EXPECT_TRUE(UnitAndFinite(prepared[i].binormal)) << i;
  }
  ViewerState.mesh->Release();
  ViewerState.mesh = nullptr;

  standin::FailCalls(Op::LockVertexBuffer, 2);  // the tangent pass's lock
  ASSERT_TRUE(LoadMesh());
  ExpectReports({kTangentsReport});
  EXPECT_EQ(ViewerState.mesh->UnlockIndexBuffer(), D3D_OK);
  prepared = ReadVertices<TangentVertex>(ViewerState.mesh);
  for (int i = 0; i < 240; ++i) {
    EXPECT_TRUE(UnitAndFinite(prepared[i].normal)) << i;
    EXPECT_EQ(prepared[i].binormal, D3DXVECTOR3(0, 0, 0)) << i;
    EXPECT_EQ(prepared[i].tangent, D3DXVECTOR3(0, 0, 0)) << i;
  }
}

TEST_F(LoadMeshTest, PreparedMeshDrawsOnTheDevice) {
  ASSERT_TRUE(LoadMesh());
  // unlit, so the sphere shows its vertices' (absent) colour: opaque white
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  D3DXMATRIX view, projection;
  const D3DXVECTOR3 eye(0, 0, -20), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, 3.14159265f / 4, static_cast<float>(kWidth) / kHeight, 1.0f, 100.0f);
  device->SetTransform(D3DTS_VIEW, &view);
  device->SetTransform(D3DTS_PROJECTION, &projection);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_EQ(ViewerState.mesh->DrawSubset(0), D3D_OK);
  device->EndScene();
  const standin::Frame frame = standin::ReadBackBuffer(device);
  ASSERT_EQ(frame.width, kWidth);
  EXPECT_EQ(frame.At(kWidth / 2, kHeight / 2) & 0xFFFFFF, 0xFFFFFFu);  // the sphere's middle
  EXPECT_EQ(frame.At(2, 2) & 0xFFFFFF, 0u);                            // beyond its edge
  DWORD fvf = 0;
  device->GetFVF(&fvf);
  EXPECT_EQ(fvf, TANGENT_LAYOUT);
}

}  // namespace
