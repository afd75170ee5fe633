// The passes' catch-all handler, reached through a failing allocation of their
// working storage. This executable replaces the global allocation functions
// so that one chosen allocation can fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include <d3dx9.h>
#include <standin/testing.h>

#include "draw.h"
#include "recording_device.h"
#include "reports.h"
#include "vertex.h"

namespace {
// allocations still to succeed before one fails; negative: none fails
int allocationsBeforeFailure = -1;
}  // namespace

void* operator new(std::size_t size) {
  if (allocationsBeforeFailure == 0) {
    allocationsBeforeFailure = -1;
    throw std::bad_alloc();
  }
  if (allocationsBeforeFailure > 0) --allocationsBeforeFailure;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
// GCC takes these for a mismatch once they are inlined into library code;
// they do pair with the malloc above
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace {

TEST(PassAllocation, FailedWorkingStorageEndsThePassWithItsReport) {
  RecordingDevice device;
  ID3DXMesh* mesh = nullptr;
  ASSERT_EQ(D3DXCreateMeshFVF(1, 3, D3DXMESH_SYSTEMMEM, TANGENT_LAYOUT, &device, &mesh), D3D_OK);
  void* data = nullptr;
  mesh->LockVertexBuffer(0, &data);
  TangentVertex* vertices = static_cast<TangentVertex*>(data);
  const float corners[3][5] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}};
  for (int i = 0; i < 3; ++i) {
    vertices[i] = TangentVertex{{corners[i][0], corners[i][1], corners[i][2]}, {7, 8, 9}, corners[i][3],
                                corners[i][4], {4, 5, 6}, {1, 2, 3}};
  }
  mesh->UnlockVertexBuffer();
  mesh->LockIndexBuffer(0, &data);
  const WORD face[3] = {0, 1, 2};
  std::memcpy(data, face, sizeof face);
  mesh->UnlockIndexBuffer();
  standin::CaptureMessageBoxes(true);

  // the first array (sums) and the second (counts, or tangent sums) in turn
  for (int failing = 0; failing < 2; ++failing) {
    for (const bool tangents : {false, true}) {
      const std::string what = std::to_string(failing) + (tangents ? " tangents" : " normals");
      allocationsBeforeFailure = failing;
      EXPECT_EQ(tangents ? MyComputeTangents(mesh) : MyComputeNormals(mesh), 1) << what;
      EXPECT_EQ(allocationsBeforeFailure, -1) << what << ": no allocation failed";
      ExpectReports({tangents ? kTangentsReport : kNormalsReport});
      // neither buffer is unlocked on this path, and nothing was written
      EXPECT_EQ(mesh->UnlockVertexBuffer(), D3D_OK) << what;
      EXPECT_EQ(mesh->UnlockIndexBuffer(), D3D_OK) << what;
      EXPECT_EQ(vertices[1].normal, D3DXVECTOR3(7, 8, 9)) << what;
      EXPECT_EQ(vertices[1].binormal, D3DXVECTOR3(4, 5, 6)) << what;
      EXPECT_EQ(vertices[1].tangent, D3DXVECTOR3(1, 2, 3)) << what;
    }
  }
  mesh->Release();
  EXPECT_EQ(standin::Objects(standin::Kind::Mesh).live(), 0u);
}

// A frame view's colours made while memory runs out, each of its allocations
// failing in turn: no view that frame, and neither of the mesh's buffers is
// left locked for the frames after it.
TEST(PassAllocation, FailedViewColoursLeaveNoBufferLocked) {
  RecordingDevice device;
  ID3DXMesh* mesh = nullptr;
  ASSERT_EQ(D3DXCreateMeshFVF(1, 3, D3DXMESH_SYSTEMMEM, TANGENT_LAYOUT, &device, &mesh), D3D_OK);
  void* data = nullptr;
  mesh->LockVertexBuffer(0, &data);
  auto* vertices = static_cast<TangentVertex*>(data);
  for (int i = 0; i < 3; ++i) {
    vertices[i] = TangentVertex{{static_cast<float>(i == 1), static_cast<float>(i == 2), 0}, {0, 0, -1},
                                static_cast<float>(i == 1), static_cast<float>(i == 2), {1, 0, 0}, {0, 1, 0}};
  }
  mesh->UnlockVertexBuffer();
  mesh->LockIndexBuffer(0, &data);
  const WORD face[3] = {0, 1, 2};
  std::memcpy(data, face, sizeof face);
  mesh->UnlockIndexBuffer();
  ViewerState.device = &device;
  ViewerState.mesh = mesh;
  FrameView.surface = ViewColour::Handedness;

  int failing = 0, refused = 0;
  for (;; ++failing) {
    allocationsBeforeFailure = failing;
    bool drawn = false;
    try {
      drawn = DrawMeshInView();
    } catch (const std::bad_alloc&) {
      // the recording device's own record of a call found no room (a real
      // device never throws); the view had locked the indices to draw
      mesh->UnlockIndexBuffer();
      continue;
    }
    const bool failed = allocationsBeforeFailure == -1;
    allocationsBeforeFailure = -1;
    EXPECT_NE(mesh->UnlockVertexBuffer(), D3D_OK) << "allocation " << failing;
    EXPECT_NE(mesh->UnlockIndexBuffer(), D3D_OK) << "allocation " << failing;
    if (!failed) {
      EXPECT_TRUE(drawn);
      break;
    }
    EXPECT_FALSE(drawn) << "allocation " << failing;
    ++refused;
  }
  // the diagnostics' arrays and the view's own
  EXPECT_GE(refused, 6);
  ForgetFrameView();
  FrameView = FrameViewSettings{};
  ViewerState = ViewerStateData{};
  mesh->Release();
  EXPECT_EQ(standin::Objects(standin::Kind::Mesh).live(), 0u);
}

}  // namespace
