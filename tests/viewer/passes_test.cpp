// The normal and tangent passes: the plain cores on small hand-made meshes,
// the wide normal core against the plain one, and the locking wrappers with
// their one report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <d3dx9.h>
#include <standin/testing.h>

#include "draw.h"
#include "grid.h"
#include "recording_device.h"
#include "reports.h"
#include "vertex.h"
#include "xsphere.h"

namespace {

// Results below come from a handful of single-precision operations on small
// exact inputs; 1e-6 covers the rounding of one normalisation.
constexpr float kTolerance = 1e-6f;

struct Corner {
  D3DXVECTOR3 position;
  float u, v;
};

// Vertices with recognisable values in the fields a pass must not touch.
std::vector<TangentVertex> MakeVertices(const std::vector<Corner>& corners) {
  std::vector<TangentVertex> vertices;
  for (const Corner& c : corners) {
    vertices.push_back(TangentVertex{c.position, {7.0f, 8.0f, 9.0f}, c.u, c.v, {4.0f, 5.0f, 6.0f},
                                     {1.0f, 2.0f, 3.0f}});
  }
  return vertices;
}

void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, kTolerance) << what;
  EXPECT_NEAR(actual.y, expected.y, kTolerance) << what;
  EXPECT_NEAR(actual.z, expected.z, kTolerance) << what;
}

bool Finite(const D3DXVECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

const float kHalfRoot2 = std::sqrt(0.5f);
const float kRoot5 = std::sqrt(5.0f);

// ---------------------------------------------------------------------------
// Normals
//
//   p2 (0,1,0)
//    |  \          face (0,1,2) faces +z; face (0,1,3) below the x axis,
//   p0 -- p1       wound the other way, faces -z
//    |  /
//   p3 (0,-1,0)
struct NormalCase {
  const char* name;
  std::vector<D3DXVECTOR3> positions;
  std::vector<WORD> indices;
  std::vector<D3DXVECTOR3> normals;
};

const NormalCase kNormalCases[] = {
    {"one triangle",
     {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
     {0, 1, 2},
     {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}},
    {"opposite windings in one plane cancel at the shared corners",
     {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}},
     {0, 1, 2, 0, 1, 3},
     {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 0, -1}}},
    {"every face weighs the same, whatever its area",
     {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 0.1f}, {0.1f, 0, 0}},
     {0, 1, 2, 0, 3, 4},
     {{0, kHalfRoot2, kHalfRoot2}, {0, 0, 1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}}},
    {"a face with two equal corners adds nothing but keeps no NaN",
     {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}},
     {0, 1, 2, 0, 1, 3},
     {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 0}}},
    {"a face naming one vertex twice",
     {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
     {0, 1, 2, 2, 2, 0},
     {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}},
    {"a vertex no face uses gets the zero vector",
     {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {3, 3, 3}},
     {0, 1, 2},
     {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 0}}},
    {"no faces at all", {{0, 0, 0}, {1, 0, 0}}, {}, {{0, 0, 0}, {0, 0, 0}}},
};

TEST(CalcNormals, AveragesUnitFaceNormals) {
  for (const NormalCase& c : kNormalCases) {
    std::vector<Corner> corners;
    for (const D3DXVECTOR3& p : c.positions) corners.push_back({p, 0.5f, 0.25f});
    std::vector<TangentVertex> vertices = MakeVertices(corners);
    const std::vector<TangentVertex> before = vertices;
    CalcNormals(vertices.data(), static_cast<int>(vertices.size()), c.indices.data(),
                static_cast<int>(c.indices.size() / 3));
    for (size_t i = 0; i < vertices.size(); ++i) {
      const std::string what = std::string(c.name) + ", vertex " + std::to_string(i);
      ASSERT_TRUE(Finite(vertices[i].normal)) << what;
      ExpectNear(vertices[i].normal, c.normals[i], what);
      // only the normal changes
      TangentVertex restored = vertices[i];
      restored.normal = before[i].normal;
      EXPECT_EQ(std::memcmp(&restored, &before[i], sizeof restored), 0) << what;
    }
  }
}

TEST(CalcNormals, NonPositiveCountsRunNoLoop) {
  // a negative vertex count must not size the working arrays, nor write
  std::vector<TangentVertex> vertices = MakeVertices({{{0, 0, 0}, 0, 0}});
  const WORD indices[3] = {0, 0, 0};
  CalcNormals(vertices.data(), -1, indices, -5);
  CalcTangents(vertices.data(), -1, indices, -5);
  EXPECT_EQ(vertices[0].normal, D3DXVECTOR3(7.0f, 8.0f, 9.0f));
  EXPECT_EQ(vertices[0].binormal, D3DXVECTOR3(4.0f, 5.0f, 6.0f));
  CalcNormals(nullptr, 0, nullptr, 0);
  CalcTangents(nullptr, 0, nullptr, 0);
}

// ---------------------------------------------------------------------------
// Binormals (growing u) and tangents (growing v)
struct TangentCase {
  const char* name;
  std::vector<Corner> corners;
  std::vector<WORD> indices;
  std::vector<D3DXVECTOR3> binormals;
  std::vector<D3DXVECTOR3> tangents;
};

const D3DXVECTOR3 kX(1, 0, 0), kY(0, 1, 0), kZero(0, 0, 0);

const TangentCase kTangentCases[] = {
    {"u along x, v along y: binormal follows u, tangent v",
     {{{0, 0, 0}, 0, 0}, {{1, 0, 0}, 1, 0}, {{0, 1, 0}, 0, 1}},
     {0, 1, 2},
     {kX, kX, kX},
     {kY, kY, kY}},
    {"mirrored mapping (determinant -1) is taken as it is",
     {{{0, 0, 0}, 0, 0}, {{1, 0, 0}, 0, 1}, {{0, 1, 0}, 1, 0}},
     {0, 1, 2},
     {kY, kY, kY},
     {kX, kX, kX}},
    {"doubled texture coordinates change no direction",
     {{{0, 0, 0}, 0, 0}, {{1, 0, 0}, 2, 0}, {{0, 1, 0}, 0, 2}},
     {0, 1, 2},
     {kX, kX, kX},
     {kY, kY, kY}},
    {"a sheared mapping is not made orthogonal",
     {{{0, 0, 0}, 0, 0}, {{1, 0, 0}, 1, 0}, {{0, 1, 0}, 1, 1}},
     {0, 1, 2},
     {kX, kX, kX},
     {{-kHalfRoot2, kHalfRoot2, 0}, {-kHalfRoot2, kHalfRoot2, 0}, {-kHalfRoot2, kHalfRoot2, 0}}},
    // vertex 0 is shared: the second face's S is twice as long and weighs
    // twice, since the sums are normalised only at the end
    {"sums weigh each face by the length of its S and T",
     {{{0, 0, 0}, 0, 0}, {{1, 0, 0}, 1, 0}, {{0, 1, 0}, 0, 1}, {{0, 2, 0}, 1, 0}, {{0, 0, 1}, 0, 1}},
     {0, 1, 2, 0, 3, 4},
     {{1 / kRoot5, 2 / kRoot5, 0}, kX, kX, kY, kY},
     {{0, kHalfRoot2, kHalfRoot2}, kY, kY, {0, 0, 1}, {0, 0, 1}}},
    {"a vertex no face uses gets zero vectors",
     {{{0, 0, 0}, 0, 0}, {{1, 0, 0}, 1, 0}, {{0, 1, 0}, 0, 1}, {{5, 5, 5}, 0.5f, 0.5f}},
     {0, 1, 2},
     {kX, kX, kX, kZero},
     {kY, kY, kY, kZero}},
    {"no faces at all", {{{0, 0, 0}, 0, 0}, {{1, 0, 0}, 1, 0}}, {}, {kZero, kZero}, {kZero, kZero}},
};

TEST(CalcTangents, NormalisedSumsOfFaceDirections) {
  for (const TangentCase& c : kTangentCases) {
    std::vector<TangentVertex> vertices = MakeVertices(c.corners);
    const std::vector<TangentVertex> before = vertices;
    CalcTangents(vertices.data(), static_cast<int>(vertices.size()), c.indices.data(),
                 static_cast<int>(c.indices.size() / 3));
    for (size_t i = 0; i < vertices.size(); ++i) {
      const std::string what = std::string(c.name) + ", vertex " + std::to_string(i);
      ExpectNear(vertices[i].binormal, c.binormals[i], what + " binormal");
      ExpectNear(vertices[i].tangent, c.tangents[i], what + " tangent");
      // position, normal, u and v stay bit for bit
      EXPECT_EQ(std::memcmp(&vertices[i], &before[i], offsetof(TangentVertex, binormal)), 0) << what;
    }
  }
}

TEST(CalcTangents, ZeroDeterminantPassesNonFiniteValuesThrough) {
  // face 0 has one texture coordinate at all three corners; face 1 is sound
  std::vector<TangentVertex> vertices = MakeVertices({{{0, 0, 0}, 0.5f, 0.5f},
                                                      {{1, 0, 0}, 0.5f, 0.5f},
                                                      {{0, 1, 0}, 0.5f, 0.5f},
                                                      {{2, 0, 0}, 0, 0},
                                                      {{3, 0, 0}, 1, 0},
                                                      {{2, 1, 0}, 0, 1}});
  const WORD indices[6] = {0, 1, 2, 3, 4, 5};
  CalcTangents(vertices.data(), 6, indices, 2);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(Finite(vertices[i].binormal)) << i;
    EXPECT_FALSE(Finite(vertices[i].tangent)) << i;
  }
  for (int i = 3; i < 6; ++i) {
    ExpectNear(vertices[i].binormal, kX, "vertex " + std::to_string(i));
    ExpectNear(vertices[i].tangent, kY, "vertex " + std::to_string(i));
  }
}

// ---------------------------------------------------------------------------
// The wide form of CalcNormals, where this processor has one, must give the
// plain loop's bits on every mesh; it is checked on the program's sphere, on
// the bench's largest grid, and on a sheet of awkward faces.

struct Arrays {
  std::vector<TangentVertex> vertices;
  std::vector<WORD> indices;
};

// The program's sphere in the prepared layout, converted as LoadMesh does.
void ReadProgramSphere(Arrays* arrays) {
  RecordingDevice device;
  ID3DXMesh* sphere = nullptr;
  ID3DXMesh* prepared = nullptr;
  ASSERT_TRUE(BuildSphereMesh(&device, &sphere));
  const HRESULT cloned = sphere->CloneMeshFVF(D3DXMESH_SYSTEMMEM, TANGENT_LAYOUT, &device, &prepared);
  sphere->Release();
  ASSERT_EQ(cloned, D3D_OK);
  void* data = nullptr;
  prepared->LockVertexBuffer(0, &data);
  const auto* vertices = static_cast<const TangentVertex*>(data);
  arrays->vertices.assign(vertices, vertices + prepared->GetNumVertices());
  prepared->UnlockVertexBuffer();
  prepared->LockIndexBuffer(0, &data);
  const auto* indices = static_cast<const WORD*>(data);
  arrays->indices.assign(indices, indices + 3 * prepared->GetNumFaces());
  prepared->UnlockIndexBuffer();
  prepared->Release();
}

Arrays BenchGrid() {
  GridMesh grid = MakeGrid(256);
  return {grid.vertices, grid.indices};
}

// A wavy 23 x 23 sheet (529 vertices, not a multiple of eight; 968 faces,
// several blocks), a fan of 40 faces round vertex 0 (a count beyond any small
// table), faces of zero area, tiny faces whose squared length underflows, and
// a vertex no face uses.
Arrays AwkwardSheet() {
  const int side = 23;
  std::vector<Corner> corners;
  for (int row = 0; row < side; ++row) {
    for (int column = 0; column < side; ++column) {
      const float x = column * 0.37f, z = row * 0.29f;
      corners.push_back({{x, std::sin(x) * std::cos(z * 1.7f), z}, x / 7.0f + 0.01f * row, z * z / 40.0f});
    }
  }
  std::vector<WORD> indices;
  for (int row = 0; row + 1 < side; ++row) {
    for (int column = 0; column + 1 < side; ++column) {
      const WORD a = static_cast<WORD>(row * side + column), b = static_cast<WORD>(a + 1);
      const WORD c = static_cast<WORD>(a + side), d = static_cast<WORD>(c + 1);
      indices.insert(indices.end(), {a, c, d, a, d, b});
    }
  }
  for (WORD k = 1; k <= 40; ++k) indices.insert(indices.end(), {0, k, static_cast<WORD>(k + 1)});
  const WORD tiny = static_cast<WORD>(corners.size());
  corners.push_back({{1e-30f, 0, 0}, 0.5f, 0.5f});
  corners.push_back({{0, 1e-30f, 0}, 0.5f, 0.5f});
  corners.push_back({{0, 0, 0}, 0.5f, 0.5f});
  indices.insert(indices.end(), {tiny, static_cast<WORD>(tiny + 1), static_cast<WORD>(tiny + 2), 5, 5, 6, 7, 7, 7});
  corners.push_back({{9, 9, 9}, 0, 0});  // a vertex no face uses
  return {MakeVertices(corners), indices};
}

// Runs the plain loop and the wide form on copies of `arrays` and compares
// every byte of every vertex.
void ExpectWideGivesThePlainBits(const Arrays& arrays) {
  const int vertexCount = static_cast<int>(arrays.vertices.size());
  const int faceCount = static_cast<int>(arrays.indices.size() / 3);
  std::vector<TangentVertex> plain = arrays.vertices, wide = arrays.vertices;
  CalcNormals(plain.data(), vertexCount, arrays.indices.data(), faceCount);
  WideNormals()(wide.data(), vertexCount, arrays.indices.data(), faceCount);
  for (int i = 0; i < vertexCount; ++i) {
    ASSERT_EQ(std::memcmp(&wide[i], &plain[i], sizeof(TangentVertex)), 0) << "vertex " << i;
  }
}

class WideNormalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (WideNormals() == nullptr) GTEST_SKIP() << "this processor runs the plain loop alone";
  }
};

TEST_F(WideNormalsTest, NonPositiveCountsRunNoLoop) {
  std::vector<TangentVertex> vertices = MakeVertices({{{0, 0, 0}, 0, 0}});
  const WORD indices[3] = {0, 0, 0};
  WideNormals()(vertices.data(), -1, indices, -5);
  EXPECT_EQ(vertices[0].normal, D3DXVECTOR3(7.0f, 8.0f, 9.0f));
  WideNormals()(nullptr, 0, nullptr, 0);
}

TEST_F(WideNormalsTest, GivesThePlainBitsOnTheProgramsSphere) {
  Arrays sphere;
  ASSERT_NO_FATAL_FAILURE(ReadProgramSphere(&sphere));
  ASSERT_EQ(sphere.vertices.size(), 240u);
  ExpectWideGivesThePlainBits(sphere);
}

TEST_F(WideNormalsTest, GivesThePlainBitsOnTheLargestBenchGrid) { ExpectWideGivesThePlainBits(BenchGrid()); }

TEST_F(WideNormalsTest, GivesThePlainBitsOnAwkwardFaces) { ExpectWideGivesThePlainBits(AwkwardSheet()); }

TEST_F(WideNormalsTest, CountsMoreCornersOfOneVertexThanAFloatHolds) {
  // a fan of real faces round vertex 0, then 5.6 million faces that name it
  // three times each: over 2^24 corners, past what a single-precision count
  // holds exactly, so a count kept as a float must be carried into integers
  std::vector<Corner> corners = {{{0, 0, 0}, 0, 0}};
  std::vector<WORD> indices;
  for (int k = 0; k < 7; ++k) {
    const float angle = 0.9f * static_cast<float>(k);
    corners.push_back({{std::cos(angle), std::sin(angle), 0.3f + 0.11f * static_cast<float>(k)}, 0, 0});
    if (k > 0) indices.insert(indices.end(), {0, static_cast<WORD>(k), static_cast<WORD>(k + 1)});
  }
  indices.resize(indices.size() + 3 * size_t{5600000}, 0);
  ExpectWideGivesThePlainBits({MakeVertices(corners), indices});
}

// ---------------------------------------------------------------------------
// The wrappers: locks, counts and the one report

// One face on a mesh of the recording device, with sentinel frame fields.
class PassWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::CaptureMessageBoxes(true);
    ASSERT_EQ(D3DXCreateMeshFVF(1, 4, D3DXMESH_SYSTEMMEM, TANGENT_LAYOUT, &device, &mesh), D3D_OK);
    void* data = nullptr;
    mesh->LockVertexBuffer(0, &data);
    const std::vector<TangentVertex> vertices = MakeVertices(
        {{{0, 0, 0}, 0, 0}, {{1, 0, 0}, 1, 0}, {{0, 1, 0}, 0, 1}, {{9, 9, 9}, 0, 0}});
    std::memcpy(data, vertices.data(), sizeof(TangentVertex) * 4);
    mesh->UnlockVertexBuffer();
    mesh->LockIndexBuffer(0, &data);
    const WORD face[3] = {0, 1, 2};
    std::memcpy(data, face, sizeof face);
    mesh->UnlockIndexBuffer();
    standin::ResetAll();
    standin::CaptureMessageBoxes(true);
  }
  void TearDown() override {
    mesh->Release();
    EXPECT_EQ(standin::Objects(standin::Kind::Mesh).live(), 0u);
  }
  TangentVertex Vertex(int i) {
    void* data = nullptr;
    mesh->LockVertexBuffer(0, &data);
    const TangentVertex vertex = static_cast<TangentVertex*>(data)[i];
    mesh->UnlockVertexBuffer();
    return vertex;
  }

  RecordingDevice device;
  ID3DXMesh* mesh = nullptr;
};

TEST_F(PassWrapperTest, PassesUnlockBothBuffers) {
  EXPECT_EQ(MyComputeNormals(mesh), 0);
  EXPECT_EQ(MyComputeTangents(mesh), 0);
  ExpectReports({});
  // nothing is left to unlock
  EXPECT_EQ(mesh->UnlockVertexBuffer(), D3DERR_INVALIDCALL);
  EXPECT_EQ(mesh->UnlockIndexBuffer(), D3DERR_INVALIDCALL);
}

TEST_F(PassWrapperTest, PassesWriteEveryVertexOfTheMesh) {
  ASSERT_EQ(MyComputeNormals(mesh), 0);
  ASSERT_EQ(MyComputeTangents(mesh), 0);
  EXPECT_EQ(Vertex(1).normal, D3DXVECTOR3(0, 0, 1));
  EXPECT_EQ(Vertex(1).binormal, kX);
  EXPECT_EQ(Vertex(1).tangent, kY);
  // the vertex beyond the face is covered too
  EXPECT_EQ(Vertex(3).normal, kZero);
  EXPECT_EQ(Vertex(3).binormal, kZero);
  EXPECT_EQ(Vertex(3).tangent, kZero);
}

TEST_F(PassWrapperTest, FailedLockIsReportedAndLeavesWhatLockedLocked) {
  struct Case {
    const char* name;
    bool failIndices, failVertices;
  };
  const Case cases[] = {{"index lock", true, false}, {"vertex lock", false, true}, {"both locks", true, true}};
  for (const Case& c : cases) {
    for (const bool tangents : {false, true}) {
      const std::string what = std::string(c.name) + (tangents ? ", tangents" : ", normals");
      if (c.failIndices) standin::FailCalls(standin::Op::LockIndexBuffer);
      if (c.failVertices) standin::FailCalls(standin::Op::LockVertexBuffer);
      EXPECT_EQ(tangents ? MyComputeTangents(mesh) : MyComputeNormals(mesh), 1) << what;
      ExpectReports({tangents ? kTangentsReport : kNormalsReport});
      // both locks were tried; the one that held is not undone
      EXPECT_EQ(standin::CallCount(standin::Op::LockIndexBuffer), 1u) << what;
      EXPECT_EQ(standin::CallCount(standin::Op::LockVertexBuffer), 1u) << what;
      EXPECT_EQ(mesh->UnlockIndexBuffer(), c.failIndices ? D3DERR_INVALIDCALL : D3D_OK) << what;
      EXPECT_EQ(mesh->UnlockVertexBuffer(), c.failVertices ? D3DERR_INVALIDCALL : D3D_OK) << what;
      // no vertex changed
      EXPECT_EQ(Vertex(1).normal, D3DXVECTOR3(7, 8, 9)) << what;
      EXPECT_EQ(Vertex(1).binormal, D3DXVECTOR3(4, 5, 6)) << what;
      standin::ResetAll();
      standin::CaptureMessageBoxes(true);
    }
  }
}

// An index that names no vertex of the mesh fails the pass before any vertex
// is read or written, on the wide core and the plain loops alike: a 3-vertex
// mesh whose faces name vertex 3 or beyond. (Under AddressSanitizer a pass
// that trusted the indices would be caught reading past the vertex array.)
TEST(PassIndexCheck, IndexBeyondTheVerticesFailsBothPassesWithTheirReports) {
  struct Case {
    const char* name;
    std::vector<WORD> indices;
  };
  const Case cases[] = {
      {"one face naming vertex 300", {0, 1, 300}},
      {"one past the last vertex", {3, 1, 2}},
      {"the largest index", {0, 65535, 2}},
      // the wide core works eight faces at a time: the bad face is the ninth
      {"a sound block, then one bad face", {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2,
                                            2, 1, 3}},
  };
  for (const Case& c : cases) {
    standin::ResetAll();
    standin::CaptureMessageBoxes(true);
    RecordingDevice device;
    const DWORD faces = static_cast<DWORD>(c.indices.size() / 3);
    ID3DXMesh* mesh = nullptr;
    ASSERT_EQ(D3DXCreateMeshFVF(faces, 3, D3DXMESH_SYSTEMMEM, TANGENT_LAYOUT, &device, &mesh), D3D_OK) << c.name;
    const std::vector<TangentVertex> vertices =
        MakeVertices({{{0, 0, 0}, 0, 0}, {{1, 0, 0}, 1, 0}, {{0, 1, 0}, 0, 1}});
    void* data = nullptr;
    mesh->LockVertexBuffer(0, &data);
    std::memcpy(data, vertices.data(), sizeof(TangentVertex) * vertices.size());
    mesh->UnlockVertexBuffer();
    mesh->LockIndexBuffer(0, &data);
    std::memcpy(data, c.indices.data(), sizeof(WORD) * c.indices.size());
    mesh->UnlockIndexBuffer();

    EXPECT_EQ(MyComputeNormals(mesh), 1) << c.name;
    EXPECT_EQ(MyComputeTangents(mesh), 1) << c.name;
    ExpectReports({kNormalsReport, kTangentsReport});
    // each pass left both its locks in place, as on any failure
    for (int pass = 0; pass < 2; ++pass) {
      EXPECT_EQ(mesh->UnlockVertexBuffer(), D3D_OK) << c.name;
      EXPECT_EQ(mesh->UnlockIndexBuffer(), D3D_OK) << c.name;
    }
    EXPECT_EQ(mesh->UnlockIndexBuffer(), D3DERR_INVALIDCALL) << c.name;
    // no vertex changed
    mesh->LockVertexBuffer(0, &data);
    EXPECT_EQ(std::memcmp(data, vertices.data(), sizeof(TangentVertex) * vertices.size()), 0) << c.name;
    mesh->UnlockVertexBuffer();

    const unsigned released = standin::Objects(standin::Kind::Mesh).destroyed;
    EXPECT_EQ(mesh->Release(), 0u) << c.name;
    EXPECT_EQ(standin::Objects(standin::Kind::Mesh).destroyed, released + 1) << c.name;
    EXPECT_EQ(standin::Objects(standin::Kind::Mesh).live(), 0u) << c.name;
    EXPECT_EQ(device.references, 1u) << c.name;  // the mesh gave its reference back
  }
}

// The check passes the sphere the viewer draws: its last vertex is named, and
// both passes run.
TEST(PassIndexCheck, TheProgramsSpherePassesBothPasses) {
  standin::CaptureMessageBoxes(true);
  RecordingDevice device;
  ID3DXMesh* sphere = nullptr;
  ID3DXMesh* prepared = nullptr;
  ASSERT_TRUE(BuildSphereMesh(&device, &sphere));
  ASSERT_EQ(sphere->CloneMeshFVF(D3DXMESH_SYSTEMMEM, TANGENT_LAYOUT, &device, &prepared), D3D_OK);
  sphere->Release();
  EXPECT_EQ(MyComputeNormals(prepared), 0);
  EXPECT_EQ(MyComputeTangents(prepared), 0);
  ExpectReports({});
  void* data = nullptr;
  prepared->LockIndexBuffer(0, &data);
  const auto* indices = static_cast<const WORD*>(data);
  EXPECT_EQ(*std::max_element(indices, indices + 3 * prepared->GetNumFaces()), prepared->GetNumVertices() - 1);
  prepared->UnlockIndexBuffer();
  prepared->Release();
}

TEST_F(PassWrapperTest, NoMeshIsReportedAsAFailedPass) {
  EXPECT_EQ(MyComputeNormals(nullptr), 1);
  EXPECT_EQ(MyComputeTangents(nullptr), 1);
  ExpectReports({kNormalsReport, kTangentsReport});
}

}  // namespace
