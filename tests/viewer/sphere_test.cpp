// The sphere builder: its telling vertices and faces, the filled last band,
// and its failure reports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <d3dx9.h>
#include <standin/testing.h>

#include "recording_device.h"
#include "reports.h"
#include "vertex.h"
#include "xsphere.h"

namespace {

using standin::Op;

// Builds the sphere mesh on a recording device and checks both its data and its failure reports.
// The two small tables hold hand-picked faces and vertices, and the loops in the tests then check
// the rule behind them over the whole mesh. The numbers follow from 16 rings of 15 columns: 240
// vertices, and 15 bands of 15 quads of two triangles, so 450 faces and 1350 indices. The fixture
// copies the buffers out of the mesh, so a test can release it first and look at the copies
// afterwards.
struct Face {
  int index;
  WORD corners[3];
};
// face = 2 * (15 * band + column) + triangle
const Face kTellingFaces[] = {
    {0, {0, 15, 16}},      {1, {0, 16, 1}},       {28, {14, 29, 15}},    {29, {14, 15, 0}},
    {30, {15, 30, 31}},    {418, {209, 224, 210}}, {419, {209, 210, 195}}, {421, {210, 226, 211}},
    {447, {223, 239, 224}}, {449, {224, 225, 210}},
};

struct TellingVertex {
  int index;
  D3DXVECTOR3 position;
  D3DXVECTOR3 normal;
  float u, v;
  float tolerance;  // three decimals where the values are rounded, else exact
};
// The index is 15 * ring + column. Vertex 16 is ring 1, column 1: 12 degrees from the pole and 24
// degrees round, so y = 5 cos 12 = 4.891, x = 5 sin 12 sin 24 = 0.423, u = 1 - 1/15 and v = 1/15.
const TellingVertex kTellingVertices[] = {
    {0, {0, 5, 0}, {0, 1, 0}, 1.0f, 0.0f, 0.0f},
    {16, {0.423f, 4.891f, 0.950f}, {0.085f, 0.978f, 0.190f}, 0.933f, 0.067f, 5e-4f},
    {224, {-0.423f, -4.891f, 0.950f}, {-0.085f, -0.978f, 0.190f}, 0.067f, 0.933f, 5e-4f},
    {225, {0, -5, -4.37e-7f}, {0, -1, -8.74e-8f}, 1.0f, 1.0f, 1e-9f},
};

class SphereTest : public ::testing::Test {
 protected:
  // Runs before each test, so that reports are collected for ExpectReports or TakeMessageBoxes.
  void SetUp() override { standin::CaptureMessageBoxes(true); }

  // The sphere's data, copied out between a lock and its unlock.
  void Read(ID3DXMesh* built) {
    void* data = nullptr;
    ASSERT_EQ(built->LockVertexBuffer(0, &data), D3D_OK);
    // Both copies rely on the fixed sizes, 240 vertices here and 3 * 450 indices below; a smaller
    // mesh would be read past its end.
    vertices.assign(static_cast<SphereVertex*>(data), static_cast<SphereVertex*>(data) + 240);
    built->UnlockVertexBuffer();
    ASSERT_EQ(built->LockIndexBuffer(0, &data), D3D_OK);
    indices.assign(static_cast<WORD*>(data), static_cast<WORD*>(data) + 1350);
    built->UnlockIndexBuffer();
  }

  RecordingDevice device;
  // Each test releases its own mesh; the fixture has no teardown that would.
  ID3DXMesh* mesh = nullptr;
  std::vector<SphereVertex> vertices;
  std::vector<WORD> indices;
};

TEST_F(SphereTest, BuildsTheSphereWithoutAReport) {
  ASSERT_TRUE(BuildSphereMesh(&device, &mesh));
  ExpectReports({});
  // Fatal, because the checks below call through the pointer.
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->GetNumVertices(), 240u);
  EXPECT_EQ(mesh->GetNumFaces(), 450u);
  EXPECT_EQ(mesh->GetNumBytesPerVertex(), 36u);
  EXPECT_EQ(mesh->GetFVF(), SPHERE_LAYOUT);
  EXPECT_EQ(mesh->GetOptions(), static_cast<DWORD>(D3DXMESH_SYSTEMMEM));
  // nothing is left locked
  EXPECT_EQ(mesh->UnlockIndexBuffer(), D3DERR_INVALIDCALL);
  EXPECT_EQ(mesh->UnlockVertexBuffer(), D3DERR_INVALIDCALL);
  Read(mesh);
  mesh->Release();

  for (const TellingVertex& t : kTellingVertices) {
    const SphereVertex& v = vertices[t.index];
    const std::string what = "vertex " + std::to_string(t.index);
    EXPECT_NEAR(v.position.x, t.position.x, t.tolerance) << what;
    EXPECT_NEAR(v.position.y, t.position.y, t.tolerance) << what;
    // A tolerance of zero is raised to 1e-9 for z. That is still far below vertex 225's 4.37e-7,
    // so a z of exactly zero there would fail.
    EXPECT_NEAR(v.position.z, t.position.z, std::max(t.tolerance, 1e-9f)) << what;
    EXPECT_NEAR(v.normal.x, t.normal.x, t.tolerance) << what;
    EXPECT_NEAR(v.normal.y, t.normal.y, t.tolerance) << what;
    EXPECT_NEAR(v.normal.z, t.normal.z, std::max(t.tolerance, 1e-9f)) << what;
    EXPECT_NEAR(v.u, t.u, t.tolerance) << what;
    EXPECT_NEAR(v.v, t.v, t.tolerance) << what;
  }
  // vertex 225 lies off the axis by the single-precision ring step's error
  EXPECT_NE(vertices[225].position.z, 0.0f);

  for (int i = 0; i < 240; ++i) {
    const SphereVertex& v = vertices[i];
    EXPECT_EQ(v.diffuse, 0xFFFFFFFFu) << i;
    EXPECT_NEAR(D3DXVec3Length(&v.normal), 1.0f, 1e-6f) << i;
    EXPECT_NEAR(D3DXVec3Length(&v.position), 5.0f, 4e-7f * 5 + 1e-6f) << i;
    EXPECT_GT(v.u, 0.0f) << i;
    // i - i % 15 is column 0 of the same ring (224 gives 210), so v must be identical along a
    // ring, not merely close.
    EXPECT_EQ(v.v, vertices[i - i % 15].v) << i;
  }
  for (int j = 1; j < 15; ++j) {
    // equal as numbers: some of the zeros are negative zeros
    EXPECT_EQ(vertices[j].position, D3DXVECTOR3(0, 5, 0)) << "ring 0, column " << j;
    EXPECT_EQ(vertices[j].normal, D3DXVECTOR3(0, 1, 0)) << "ring 0, column " << j;
    // The last ring is a circle of radius about 4.37e-7 rather than a point, so two of its
    // vertices lie at most about 8.7e-7 apart, just inside the limit.
    const D3DXVECTOR3 apart = vertices[225 + j].position - vertices[225].position;
    EXPECT_LT(D3DXVec3Length(&apart), 1e-6f) << "ring 15, column " << j;
  }
  EXPECT_EQ(vertices[239].v, 1.0f);
}

TEST_F(SphereTest, IndexListFollowsThePatternAndFillsTheLastBand) {
  ASSERT_TRUE(BuildSphereMesh(&device, &mesh));
  Read(mesh);
  mesh->Release();

  for (const Face& f : kTellingFaces) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(indices[3 * f.index + k], f.corners[k]) << "face " << f.index;
  }
  for (int b = 0; b < 15; ++b) {
    for (int l = 0; l < 15; ++l) {
      // The last column joins back to column 0 of the same rings: face 29, band 0 and column 14,
      // is 14, 15, 0.
      const int next = (l + 1) % 15;
      const int face = 2 * (15 * b + l);
      const std::vector<WORD> second(indices.begin() + 3 * (face + 1), indices.begin() + 3 * (face + 2));
      const std::vector<WORD> first(indices.begin() + 3 * face, indices.begin() + 3 * (face + 1));
      // The WORD casts are needed because a braced list does not accept narrowing from int.
      EXPECT_EQ(second, std::vector<WORD>({WORD(15 * b + l), WORD(15 * (b + 1) + next), WORD(15 * b + next)}))
          << "band " << b << " column " << l;
      // the last band repeats each quad's second triangle in its first
      const std::vector<WORD> expectedFirst =
          b < 14 ? std::vector<WORD>({WORD(15 * b + l), WORD(15 * (b + 1) + l), WORD(15 * (b + 1) + next)})
                 : second;
      EXPECT_EQ(first, expectedFirst) << "band " << b << " column " << l;
    }
  }
}

TEST_F(SphereTest, FacesPointOutwardAndNoneIsOpenOrZero) {
  ASSERT_TRUE(BuildSphereMesh(&device, &mesh));
  Read(mesh);
  mesh->Release();
  for (int f = 0; f < 450; ++f) {
    const D3DXVECTOR3& p0 = vertices[indices[3 * f]].position;
    const D3DXVECTOR3& p1 = vertices[indices[3 * f + 1]].position;
    const D3DXVECTOR3& p2 = vertices[indices[3 * f + 2]].position;
    // The sphere is centred on the origin, so a face's centre also points outward, and a normal
    // from this corner order must have a positive dot product with it.
    const D3DXVECTOR3 a = p1 - p0, b = p2 - p0;
    D3DXVECTOR3 n;
    D3DXVec3Cross(&n, &a, &b);
    const D3DXVECTOR3 centre = (p0 + p1 + p2) * (1.0f / 3.0f);
    // Here corners 0 and 2 both lie on the pole (face 1 is 0, 16, 1), so edge b is zero and so is
    // the cross product, exactly.
    const bool zeroArea = f < 30 && f % 2 == 1;  // the second triangles of band 0
    if (zeroArea) {
      EXPECT_EQ(D3DXVec3Length(&n), 0.0f) << "face " << f;
    } else {
      EXPECT_GT(D3DXVec3Dot(&n, &centre), 0.0f) << "face " << f;
    }
  }
}

TEST_F(SphereTest, FailuresAreReportedInOrder) {
  struct Case {
    const char* name;
    std::vector<Op> failing;
    // In the order they must appear: the index lock's report comes before the vertex lock's.
    std::vector<ExpectedReport> reports;
  };
  const std::vector<Case> cases = {
      {"creation", {Op::CreateMeshFVF}, {kSphereCreateReport}},
      {"index lock", {Op::LockIndexBuffer}, {kSphereIndexLockReport}},
      {"vertex lock", {Op::LockVertexBuffer}, {kSphereVertexLockReport}},
      {"both locks", {Op::LockIndexBuffer, Op::LockVertexBuffer}, {kSphereIndexLockReport, kSphereVertexLockReport}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (Op op : c.failing) standin::FailCalls(op);
    // The case before has released its mesh, so the old pointer must go; the creation case also
    // expects null afterwards.
    mesh = nullptr;
    EXPECT_FALSE(BuildSphereMesh(&device, &mesh));
    ExpectReports(c.reports);
    if (c.failing[0] == Op::CreateMeshFVF) {
      EXPECT_EQ(mesh, nullptr);
      EXPECT_EQ(standin::CallCount(Op::LockIndexBuffer), 0u);
    } else {
      // the mesh stays with the caller, unlocked and unwritten
      ASSERT_NE(mesh, nullptr);
      EXPECT_EQ(mesh->UnlockIndexBuffer(), D3DERR_INVALIDCALL);
      EXPECT_EQ(mesh->UnlockVertexBuffer(), D3DERR_INVALIDCALL);
      // Counted before Read adds a lock of its own. One call is expected even when the index lock
      // failed, so the builder tries both locks before giving up.
      EXPECT_EQ(standin::CallCount(Op::LockVertexBuffer), 1u);
      Read(mesh);
      // A finished sphere has 0xFFFFFFFF in each diffuse, so zero shows that the builder wrote
      // nothing, even to the buffer it did lock.
      for (const SphereVertex& v : vertices) ASSERT_EQ(v.diffuse, 0u);
      for (WORD index : indices) ASSERT_EQ(index, 0);
      mesh->Release();
    }
    EXPECT_EQ(standin::Objects(standin::Kind::Mesh).live(), 0u);
    standin::ResetAll();
    // Capturing is switched on again after the reset, as SetUp runs once for the whole test and
    // not for each case.
    standin::CaptureMessageBoxes(true);
  }
  EXPECT_EQ(device.references, 1u);
}

TEST_F(SphereTest, ReportsComeFromDistinctStatements) {
  standin::FailCalls(Op::LockIndexBuffer);
  standin::FailCalls(Op::LockVertexBuffer);
  EXPECT_FALSE(BuildSphereMesh(&device, &mesh));
  const std::vector<standin::MessageBoxRecord> boxes = standin::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  const int first = ReportLine(boxes[0], kSphereIndexLockReport);
  const int second = ReportLine(boxes[1], kSphereVertexLockReport);
  EXPECT_GT(first, 0);
  // The second report must carry the larger number, so one shared statement reporting both
  // failures would not pass.
  EXPECT_GT(second, first);
  mesh->Release();
}

}  // namespace
