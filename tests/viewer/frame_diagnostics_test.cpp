// The frame diagnostics: small hand-made meshes whose figures are worked out
// by hand (a pair of quads mirrored in u, a face of one repeated uv beside a
// good one, a sliver in texture space, a file's tangents with one turned),
// the arc tangent against the C library's, the check's verdicts, and the
// prepared sphere's figures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <d3dx9.h>
#include <standin/testing.h>
#include <standin/window_testing.h>

#include "draw.h"
#include "frame_diagnostics.h"
#include "vertex.h"

namespace {

struct Corner {
  D3DXVECTOR3 position;
  float u, v;
};

// A mesh through both passes, as LoadMesh prepares one.
struct Mesh {
  std::vector<TangentVertex> vertices;
  std::vector<WORD> indices;

  Mesh(const std::vector<Corner>& corners, std::vector<WORD> faces) : indices(std::move(faces)) {
    for (const Corner& c : corners) vertices.push_back(TangentVertex{c.position, {}, c.u, c.v, {}, {}});
    CalcNormals(vertices.data(), Count(), indices.data(), Faces());
    CalcTangents(vertices.data(), Count(), indices.data(), Faces());
  }
  int Count() const { return static_cast<int>(vertices.size()); }
  int Faces() const { return static_cast<int>(indices.size() / 3); }
  FrameDiagnostics Diagnose(const float* fileTangents = nullptr) const {
    return DiagnoseFrames(vertices.data(), Count(), indices.data(), Faces(), fileTangents);
  }
};

// to the bit, where the passes' own numbers are compared
bool Same(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// by value (a zero of either sign), where hand-worked numbers are
bool Equal(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Two unit quads side by side in the plane z = 0, facing +z, the right one's
// texture mirrored in u about the shared edge x = 1:
//
//   3 (0,1) ---- 2 (1,1) ---- 5 (0,1)      u grows to the right on the left
//   |  face 1  / |  face 3  / |            quad and to the left on the right
//   |       /    |       /    |            one; v grows up on both
//   |    /       |    /       |
//   | / face 0   | / face 2   |
//   0 (0,0) ---- 1 (1,0) ---- 4 (0,0)
Mesh MirroredPair() {
  return Mesh({{{0, 0, 0}, 0, 0}, {{1, 0, 0}, 1, 0}, {{1, 1, 0}, 1, 1}, {{0, 1, 0}, 0, 1},
               {{2, 0, 0}, 0, 0}, {{2, 1, 0}, 0, 1}},
              {0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2});
}

// Left faces: determinant +1, S = (1, 0, 0), T = (0, 1, 0). Right faces:
// determinant -1, S = (-1, 0, 0), T = (0, 1, 0). Vertex 1 sums S of faces 0,
// 2, 3: (-1, 0, 0); vertex 2 of faces 0, 1, 3: (1, 0, 0). With N = (0, 0, 1),
// w = sign((N x B) . T) is +1 where B = +x and -1 where B = -x.
TEST(FrameDiagnostics, MirroredPairHasBothHandednessesAndItsSeam) {
  const Mesh mesh = MirroredPair();
  const FrameDiagnostics d = mesh.Diagnose();
  ASSERT_EQ(d.faces.size(), 4u);
  const float determinants[] = {1, 1, -1, -1};
  for (int f = 0; f < 4; ++f) {
    EXPECT_EQ(d.faces[f].determinant, determinants[f]) << f;
    EXPECT_EQ(d.faces[f].mirrored, determinants[f] < 0) << f;
    EXPECT_FALSE(d.faces[f].degenerateUv || d.faces[f].zeroArea) << f;
    EXPECT_EQ(d.faces[f].area, 0.5f) << f;
    EXPECT_TRUE(Equal(d.faces[f].binormal, D3DXVECTOR3(determinants[f], 0, 0))) << f;
    EXPECT_TRUE(Equal(d.faces[f].tangent, D3DXVECTOR3(0, 1, 0))) << f;
    EXPECT_EQ(d.faces[f].binormalWeight, 1.0f) << f;
  }
  struct Expected {
    float w;
    int faces, mirrored;
    bool seam;
  };
  const Expected expected[] = {{1, 2, 0, false}, {-1, 3, 2, true}, {1, 3, 1, true},
                               {1, 1, 0, false}, {-1, 1, 1, false}, {-1, 2, 2, false}};
  for (int i = 0; i < 6; ++i) {
    const VertexDiagnostics& v = d.vertices[i];
    EXPECT_EQ(v.handedness, expected[i].w) << i;
    EXPECT_EQ(v.faces, expected[i].faces) << i;
    EXPECT_EQ(v.mirroredFaces, expected[i].mirrored) << i;
    EXPECT_EQ(v.seam, expected[i].seam) << i;
    EXPECT_TRUE(v.finite && !v.Flagged()) << i;
    // an orthonormal frame: the stored tangent is B itself, w as above
    EXPECT_TRUE(Equal(v.storedTangent, D3DXVECTOR3(expected[i].w, 0, 0))) << i;
    EXPECT_EQ(v.angleNormalBinormal, 90.0f) << i;
    EXPECT_EQ(v.angleNormalTangent, 90.0f) << i;
    EXPECT_EQ(v.angleBinormalTangent, 90.0f) << i;
    EXPECT_EQ(v.skew, 0.0f) << i;
  }
  const FrameCheck check = CheckFrames(d, 1.0f);
  EXPECT_TRUE(check.passed);
  EXPECT_EQ(check.mirroredFaces, 2);
  EXPECT_EQ(check.seamVertices, 2);
  EXPECT_EQ(check.negativeHandedness, 3);
}

// A good face (0, 1, 2) and beside it face (1, 3, 2), whose corners 1 and 3
// share the uv (1, 0): its determinant is 0, r infinite, and S = r * e1 with
// e1 = (1, 1, 0) - (1, 0, 0) = (0, 1, 0) has an infinite y and a NaN x and z (inf * 0).
// Those sums make vertices 1, 2 and 3 non-finite; vertex 0, the good face's
// own, keeps the good face's frame.
//
//   2 (0,1) -- 3 (1,0)
//   |  \       |
//   |    \     |
//   0 (0,0) -- 1 (1,0)
TEST(FrameDiagnostics, DegenerateUvSpreadsToItsCornersOnly) {
  const Mesh mesh({{{0, 0, 0}, 0, 0}, {{1, 0, 0}, 1, 0}, {{0, 1, 0}, 0, 1}, {{1, 1, 0}, 1, 0}}, {0, 1, 2, 1, 3, 2});
  const FrameDiagnostics d = mesh.Diagnose();
  EXPECT_FALSE(d.faces[0].degenerateUv);
  EXPECT_TRUE(d.faces[1].degenerateUv);
  EXPECT_EQ(d.faces[1].determinant, 0.0f);
  EXPECT_FALSE(d.faces[1].zeroArea) << "a real face in space, degenerate in texture space alone";
  EXPECT_TRUE(std::isnan(d.faces[1].binormal.x) && std::isinf(d.faces[1].binormal.y));
  EXPECT_TRUE(std::isnan(d.faces[1].binormalWeight));

  EXPECT_TRUE(d.vertices[0].finite);
  EXPECT_FALSE(d.vertices[0].Flagged());
  for (int i : {1, 2, 3}) {
    EXPECT_FALSE(d.vertices[i].finite) << i;
    EXPECT_TRUE(d.vertices[i].Flagged()) << i;
    EXPECT_EQ(d.vertices[i].degenerateFaces, 1) << i;
    EXPECT_TRUE(std::isnan(d.vertices[i].handedness) && std::isnan(d.vertices[i].skew)) << i;
  }
  const FrameCheck check = CheckFrames(d, 1.0f);
  EXPECT_FALSE(check.passed);
  EXPECT_EQ(check.nonFinite, 3);
  EXPECT_EQ(check.firstNonFinite, 1);
  EXPECT_EQ(check.degenerateUvFaces, 1);
  // the only finite frame is the one the skew can name
  EXPECT_EQ(check.largestSkewVertex, 0);
  EXPECT_EQ(check.largestSkew, 0.0f);
}

// A face whose uv triangle is 1/1024 high under a position triangle 1 high:
// determinant 1/1024, r = 1024, T = 1024 * (e2 - e1 / 2) = (0, 1024, 0),
// S = 1024 * (e1 / 1024) = (1, 0, 0). Its neighbour (0, 3, 1), with
// T = (-1, 2, 0) (weight sqrt 5), shares vertices 0 and 1, whose tangents
// the sliver turns to 0.056 degrees from its own +y, where the neighbour
// alone would give 26.6 degrees from it.
//
//       2 (0.5, 1/1024)
//      / \ ·
//     /   \   ·
//    0 ---- 1    3 (neighbour, below the x axis)
TEST(FrameDiagnostics, SliverWeighsByItsTextureScale) {
  const float tall = 1.0f / 1024;
  const Mesh mesh({{{0, 0, 0}, 0, 0}, {{1, 0, 0}, 1, 0}, {{0.5f, 1, 0}, 0.5f, tall}, {{1, -1, 0}, 0.5f, -0.5f}},
                  {0, 1, 2, 0, 3, 1});
  const FrameDiagnostics d = mesh.Diagnose();
  EXPECT_EQ(d.faces[0].determinant, tall);
  EXPECT_TRUE(Equal(d.faces[0].tangent, D3DXVECTOR3(0, 1024, 0)));
  EXPECT_EQ(d.faces[0].tangentWeight, 1024.0f);
  EXPECT_EQ(d.faces[0].binormalWeight, 1.0f);
  // the neighbour: uv (0,0), (0.5,-0.5), (1,0) from corner 0, determinant
  // 0.5 * 0 - 1 * -0.5 = 0.5, T = 2 * (0.5 * e2 - 1 * e1) with e1 = (1,-1,0)
  // and e2 = (1,0,0): (-1, 2, 0)
  EXPECT_EQ(d.faces[1].determinant, 0.5f);
  EXPECT_TRUE(Equal(d.faces[1].tangent, D3DXVECTOR3(-1, 2, 0)));
  EXPECT_EQ(d.faces[1].tangentWeight, std::sqrt(5.0f));
  // vertex 0 sums both: (-1, 1026, 0), 0.056 degrees off +y
  EXPECT_NEAR(AngleDegrees(mesh.vertices[0].tangent, D3DXVECTOR3(0, 1, 0)), 0.0558, 1e-3);
}

// A file's tangents: the mirrored pair's own (w as glTF gives them: -w)
// compare within any tolerance; one turned 30 degrees about the normal is
// caught with its angle, one of the other w is caught with an angle of 0.
TEST(FrameDiagnostics, FileTangentsTurnedOrFlippedAreCaught) {
  const Mesh mesh = MirroredPair();
  std::vector<float> file;
  const FrameDiagnostics plain = mesh.Diagnose();
  for (const VertexDiagnostics& v : plain.vertices) {
    file.insert(file.end(), {v.storedTangent.x, v.storedTangent.y, v.storedTangent.z, FileHandedness(v.handedness)});
  }
  {
    const FrameDiagnostics d = mesh.Diagnose(file.data());
    EXPECT_TRUE(d.hasFileTangents);
    for (const VertexDiagnostics& v : d.vertices) EXPECT_EQ(v.fileTangentAngle, 0.0f);
    const FrameCheck check = CheckFrames(d, 0.0f);
    EXPECT_TRUE(check.passed);
    EXPECT_EQ(check.fileTangents, 6);
  }
  // vertex 3's (1, 0, 0) turned by 30 degrees about +z, vertex 4's w flipped
  file[12] = std::cos(0.5235987755982988f), file[13] = std::sin(0.5235987755982988f);
  file[19] = -file[19];
  const FrameDiagnostics d = mesh.Diagnose(file.data());
  EXPECT_NEAR(d.vertices[3].fileTangentAngle, 30.0f, 1e-5f);
  EXPECT_TRUE(d.vertices[3].fileHandednessAgrees);
  EXPECT_EQ(d.vertices[4].fileTangentAngle, 0.0f);
  EXPECT_FALSE(d.vertices[4].fileHandednessAgrees);
  struct Case {
    float tolerance;
    int disagreements;
  };
  for (const Case& c : {Case{29.9f, 2}, Case{30.1f, 1}}) {
    const FrameCheck check = CheckFrames(d, c.tolerance);
    EXPECT_FALSE(check.passed) << c.tolerance;
    EXPECT_EQ(check.disagreements, c.disagreements) << c.tolerance;
    EXPECT_EQ(check.largestAngleVertex, c.disagreements == 2 ? 3 : 4) << c.tolerance;
  }
}

// A vertex no face names keeps zero vectors: no handedness, no angles,
// flagged, and not counted among the non-finite.
TEST(FrameDiagnostics, UnusedVertexHasNoFrame) {
  const Mesh mesh({{{0, 0, 0}, 0, 0}, {{1, 0, 0}, 1, 0}, {{0, 1, 0}, 0, 1}, {{5, 5, 5}, 0, 0}}, {0, 1, 2});
  const FrameDiagnostics d = mesh.Diagnose();
  const VertexDiagnostics& unused = d.vertices[3];
  EXPECT_EQ(unused.faces, 0);
  EXPECT_EQ(unused.handedness, 0.0f);
  EXPECT_TRUE(unused.finite && unused.zeroVector && unused.Flagged());
  EXPECT_TRUE(std::isnan(unused.angleNormalBinormal) && std::isnan(unused.skew));
  EXPECT_TRUE(Equal(unused.storedTangent, D3DXVECTOR3(0, 0, 0)));
  EXPECT_TRUE(CheckFrames(d, 1.0f).passed);
}

// Gram-Schmidt of a binormal leaning toward the normal: B = (1, 0, 1) / sqrt 2
// less its part along N = (0, 0, 1) is (1, 0, 0).
TEST(FrameDiagnostics, StoredTangentIsTheBinormalOrthogonalToTheNormal) {
  const float h = std::sqrt(0.5f);
  TangentVertex vertex{{0, 0, 0}, {0, 0, 1}, 0, 0, {h, 0, h}, {0, 1, 0}};
  const WORD none[3] = {0, 0, 0};
  const FrameDiagnostics d = DiagnoseFrames(&vertex, 1, none, 0);
  EXPECT_TRUE(Equal(d.vertices[0].storedTangent, D3DXVECTOR3(1, 0, 0)));
  EXPECT_EQ(d.vertices[0].handedness, 1.0f);
  EXPECT_NEAR(d.vertices[0].angleNormalBinormal, 45.0f, 1e-5f);
  EXPECT_NEAR(d.vertices[0].skew, 45.0f, 1e-5f);
}

// The arc tangent is this file's own; against the C library's in double
// precision it is off by no more than rounding, near 0 and 180 degrees too.
TEST(FrameDiagnostics, AnglesMatchTheLibraryArcTangent) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    D3DXVECTOR3 a, b;
  };
  const Case cases[] = {
      {{1, 0, 0}, {0, 1, 0}},      {{1, 0, 0}, {1, 0, 0}},          {{1, 0, 0}, {-1, 0, 0}},
      {{1, 0, 0}, {1, 1, 0}},      {{1, 0, 0}, {1, 1e-7f, 0}},      {{1, 0, 0}, {-1, 1e-7f, 0}},
      {{1, 2, 3}, {-4, 5, -6}},    {{0.3f, -0.2f, 0.9f}, {0.31f, -0.2f, 0.9f}},
      {{1, 0, 0}, {0.4142f, 1, 0}}, {{1, 0, 0}, {-0.4142f, 1, 0}},  {{3, 0, 0}, {2.9f, 1.1f, 0}},
  };
  for (const Case& c : cases) {
    const double ax = c.a.x, ay = c.a.y, az = c.a.z, bx = c.b.x, by = c.b.y, bz = c.b.z;
    const double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
    const double expected =
        std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), ax * bx + ay * by + az * bz) * 180.0 / 3.14159265358979323846;
    EXPECT_NEAR(AngleDegrees(c.a, c.b), expected, 1e-12 * std::fmax(1.0, expected))
        << c.a.x << "," << c.a.y << "," << c.a.z << " / " << c.b.x << "," << c.b.y << "," << c.b.z;
  }
  for (const D3DXVECTOR3& bad : {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(nan, 0, 0), D3DXVECTOR3(inf, 0, 0)}) {
    EXPECT_TRUE(std::isnan(AngleDegrees(bad, D3DXVECTOR3(1, 0, 0))));
    EXPECT_TRUE(std::isnan(AngleDegrees(D3DXVECTOR3(1, 0, 0), bad)));
  }
}

// ---------------------------------------------------------------------------
// The prepared sphere

class PreparedSphere : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::CaptureMessageBoxes(true);
    ASSERT_TRUE(Create(standin::CreateMemoryWindow(64, 64)));
    void* data = nullptr;
    ASSERT_EQ(ViewerState.mesh->LockVertexBuffer(D3DLOCK_READONLY, &data), D3D_OK);
    vertices.assign(static_cast<TangentVertex*>(data), static_cast<TangentVertex*>(data) + 240);
    ViewerState.mesh->UnlockVertexBuffer();
    ASSERT_EQ(ViewerState.mesh->LockIndexBuffer(D3DLOCK_READONLY, &data), D3D_OK);
    indices.assign(static_cast<WORD*>(data), static_cast<WORD*>(data) + 1350);
    ViewerState.mesh->UnlockIndexBuffer();
    ASSERT_TRUE(DiagnoseMesh(ViewerState.mesh, nullptr, &diagnostics));
    Destroy();
  }
  std::vector<TangentVertex> vertices;
  std::vector<WORD> indices;
  FrameDiagnostics diagnostics;
};

// 30 of the 450 faces are mirrored, all in the seam column (column 14, where
// u runs from 1/15 back up to 1; face 2 * (15 * band + column) + triangle);
// the 15 second triangles of band 0 have zero area; two vertices (14 and
// 225) have negative handedness; vertex 224 is the worst, 16.37 degrees off
// a right angle (its binormal and tangent are 73.63 degrees apart).
TEST_F(PreparedSphere, FiguresOfTheSeamThePolesAndTheSkew) {
  int mirrored = 0;
  for (size_t f = 0; f < diagnostics.faces.size(); ++f) {
    const FaceDiagnostics& face = diagnostics.faces[f];
    if (face.mirrored) {
      ++mirrored;
      EXPECT_EQ(f / 2 % 15, 14u) << "face " << f;
    }
    EXPECT_EQ(face.zeroArea, f < 30 && f % 2 == 1) << "face " << f;
    EXPECT_FALSE(face.degenerateUv) << "face " << f;
  }
  EXPECT_EQ(mirrored, 30);

  const FrameCheck check = CheckFrames(diagnostics, 1.0f);
  EXPECT_TRUE(check.passed);
  EXPECT_EQ(check.nonFinite, 0);
  EXPECT_EQ(check.zeroAreaFaces, 15);
  EXPECT_EQ(check.mirroredFaces, 30);
  EXPECT_EQ(check.negativeHandedness, 2);
  EXPECT_EQ(diagnostics.vertices[14].handedness, -1.0f);
  EXPECT_EQ(diagnostics.vertices[225].handedness, -1.0f);
  EXPECT_EQ(check.largestSkewVertex, 224);
  EXPECT_NEAR(check.largestSkew, 16.374f, 1e-3f);
  EXPECT_NEAR(diagnostics.vertices[224].angleBinormalTangent, 73.626f, 1e-3f);
  // the seam: columns 0 and 14 of every ring but the bottom pole's
  EXPECT_EQ(check.seamVertices, 30);
  for (int i = 0; i < 240; ++i) {
    const int column = i % 15, ring = i / 15;
    EXPECT_EQ(diagnostics.vertices[i].seam, ring < 15 && (column == 0 || column == 14)) << "vertex " << i;
  }
  // vertex 121 as the README gives it
  EXPECT_NEAR(diagnostics.vertices[121].angleNormalBinormal, 90.05f, 0.005f);
  EXPECT_NEAR(diagnostics.vertices[121].angleNormalTangent, 89.82f, 0.005f);
  EXPECT_NEAR(diagnostics.vertices[121].angleBinormalTangent, 89.18f, 0.005f);
}

// Where the welded seam averages opposite directions: next to the equator
// (rings 7 and 8) the seam columns' binormals are 13.8 degrees off the
// exact direction of growing u, (-cos phi, 0, sin phi) at column angle phi,
// where the other columns are 0.09 off.
TEST_F(PreparedSphere, SeamBinormalsLeanAwayFromTheUDirection) {
  for (int ring : {7, 8}) {
    for (int column = 0; column < 15; ++column) {
      const double phi = column * 0.41887903;
      const D3DXVECTOR3 exact(static_cast<float>(-std::cos(phi)), 0.0f, static_cast<float>(std::sin(phi)));
      const double off = AngleDegrees(vertices[ring * 15 + column].binormal, exact);
      if (column == 0 || column == 14) {
        EXPECT_NEAR(off, 13.78, 0.04) << "ring " << ring << " column " << column;
      } else {
        EXPECT_NEAR(off, 0.089, 0.002) << "ring " << ring << " column " << column;
      }
    }
  }
}

// The faces' S and T are the very numbers the tangent pass sums: added in
// face and corner order and normalised, they give every vertex's binormal
// and tangent to the bit.
TEST_F(PreparedSphere, FaceVectorsSumToThePassResults) {
  std::vector<D3DXVECTOR3> binormals(240, D3DXVECTOR3(0, 0, 0)), tangents(240, D3DXVECTOR3(0, 0, 0));
  for (const FaceDiagnostics& face : diagnostics.faces) {
    for (uint32_t corner : face.corners) binormals[corner] += face.binormal;
    for (uint32_t corner : face.corners) tangents[corner] += face.tangent;
  }
  for (int i = 0; i < 240; ++i) {
    D3DXVec3Normalize(&binormals[i], &binormals[i]);
    D3DXVec3Normalize(&tangents[i], &tangents[i]);
    EXPECT_TRUE(Same(binormals[i], vertices[i].binormal)) << "vertex " << i;
    EXPECT_TRUE(Same(tangents[i], vertices[i].tangent)) << "vertex " << i;
  }
  // and a mesh with 32-bit indices reads the same
  const std::vector<uint32_t> wide(indices.begin(), indices.end());
  const FrameDiagnostics again = DiagnoseFrames(vertices.data(), 240, wide.data(), 450);
  for (int f = 0; f < 450; ++f) {
    EXPECT_TRUE(Same(again.faces[f].binormal, diagnostics.faces[f].binormal)) << f;
    EXPECT_EQ(again.faces[f].area, diagnostics.faces[f].area) << f;
  }
  for (int i = 0; i < 240; ++i) EXPECT_EQ(again.vertices[i].skew, diagnostics.vertices[i].skew) << i;
}

}  // namespace
