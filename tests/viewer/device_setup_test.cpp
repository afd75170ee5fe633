// Device setup and teardown on the stand-in: what a successful Create leaves,
// the chain of reports for a failure at each step, and Destroy releasing each
// object exactly once whatever step failed.
#include <gtest/gtest.h>

#include <array>

#include "draw.h"
#include "reports.h"
#include "standin/device_testing.h"
#include "standin/testing.h"
#include "standin/window_testing.h"

namespace {

using standin::Kind;
using standin::Op;

const ExpectedReport kNoDirect3D{"Error Creating DirectX Object Instance", ".\\draw", "Create"};
const ExpectedReport kNoDisplayMode{"Failed Getting Display Mode", ".\\draw", "Create"};
const ExpectedReport kNoDevice{"Failed Creating Rendering Device", ".\\draw", "Create"};
const ExpectedReport kNoMesh{"Problem Loading Mesh()", ".\\draw", "Create"};

constexpr std::array kKinds = {Kind::Direct3D, Kind::Device, Kind::Mesh};

class DeviceSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::CaptureMessageBoxes(true);
    window = standin::CreateMemoryWindow(320, 240);
    for (size_t i = 0; i < kKinds.size(); ++i) before[i] = standin::Objects(kKinds[i]);
  }
  // Objects of `kind` made and gone since SetUp.
  standin::ObjectCounts Since(Kind kind) const {
    size_t i = 0;
    while (kKinds[i] != kind) ++i;
    const standin::ObjectCounts now = standin::Objects(kind);
    return {now.created - before[i].created, now.destroyed - before[i].destroyed};
  }
  void ExpectAllReleased() const {
    EXPECT_EQ(ViewerState.mesh, nullptr);
    EXPECT_EQ(ViewerState.device, nullptr);
    EXPECT_EQ(ViewerState.direct3d, nullptr);
    for (Kind kind : kKinds) {
      EXPECT_EQ(Since(kind).destroyed, Since(kind).created) << "kind " << static_cast<int>(kind);
    }
  }

  HWND window = nullptr;
  std::array<standin::ObjectCounts, kKinds.size()> before{};
};

TEST_F(DeviceSetup, LeavesADeviceSizedToTheWindowWithDepthTestAndCulling) {
  ASSERT_TRUE(Create(window));
  ExpectReports({});
  EXPECT_EQ(ViewerState.window, window);
  ASSERT_NE(ViewerState.direct3d, nullptr);
  ASSERT_NE(ViewerState.device, nullptr);
  ASSERT_NE(ViewerState.mesh, nullptr);
  EXPECT_EQ(ViewerState.mesh->GetNumFaces(), 450u);
  EXPECT_EQ(Since(Kind::Direct3D).live(), 1u);
  EXPECT_EQ(Since(Kind::Device).live(), 1u);
  EXPECT_EQ(Since(Kind::Mesh).live(), 1u);  // the temporary sphere is gone

  DWORD zEnable = 0, cullMode = 0;
  ViewerState.device->GetRenderState(D3DRS_ZENABLE, &zEnable);
  ViewerState.device->GetRenderState(D3DRS_CULLMODE, &cullMode);
  EXPECT_EQ(zEnable, static_cast<DWORD>(D3DZB_TRUE));
  EXPECT_EQ(cullMode, static_cast<DWORD>(D3DCULL_CCW));

  // width and height 0 in the presentation parameters: the client area decides
  const standin::Frame backBuffer = standin::ReadBackBuffer(ViewerState.device);
  EXPECT_EQ(backBuffer.width, 320);
  EXPECT_EQ(backBuffer.height, 240);

  EXPECT_TRUE(Destroy());
  ExpectAllReleased();
  EXPECT_EQ(ViewerState.window, window);  // a handle, not a reference: kept
  EXPECT_TRUE(Destroy());                 // a second call releases nothing
  ExpectAllReleased();
}

TEST_F(DeviceSetup, DestroyWithoutCreateReleasesNothing) {
  EXPECT_TRUE(Destroy());
  ExpectAllReleased();
  for (Kind kind : kKinds) EXPECT_EQ(Since(kind).destroyed, 0u);
}

TEST_F(DeviceSetup, EachFailingStepGivesItsChainAndDestroyReleasesWhatWasMade) {
  struct Case {
    const char* name;
    Op op;
    unsigned skip;
    bool created;
    std::vector<ExpectedReport> reports;
    std::array<unsigned, 3> made;  // Direct3D objects, devices, meshes made
  };
  const Case cases[] = {
      {"no Direct3D object", Op::Direct3DCreate9, 0, false, {kNoDirect3D}, {0, 0, 0}},
      {"no display mode", Op::GetAdapterDisplayMode, 0, false, {kNoDisplayMode}, {1, 0, 0}},
      {"no device", Op::CreateDevice, 0, false, {kNoDevice}, {1, 0, 0}},
      {"no sphere",
       Op::CreateMeshFVF,
       0,
       false,
       {kSphereCreateReport, kLoadMeshReport, kNoMesh},
       {1, 1, 0}},
      {"sphere not writable",
       Op::LockIndexBuffer,
       0,
       false,
       {kSphereIndexLockReport, kLoadMeshReport, kNoMesh},
       {1, 1, 1}},
      {"no conversion", Op::CloneMeshFVF, 0, false, {kLoadMeshReport, kNoMesh}, {1, 1, 1}},
      // a failing pass reports itself; preparation, and so Create, goes on
      {"normal pass", Op::LockVertexBuffer, 1, true, {kNormalsReport}, {1, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin::ResetAll();
    standin::CaptureMessageBoxes(true);
    for (size_t i = 0; i < kKinds.size(); ++i) before[i] = standin::Objects(kKinds[i]);
    standin::FailCalls(c.op, c.skip, 1);

    EXPECT_EQ(Create(window), c.created);
    ExpectReports(c.reports);
    for (size_t i = 0; i < kKinds.size(); ++i) EXPECT_EQ(Since(kKinds[i]).created, c.made[i]) << i;

    EXPECT_TRUE(Destroy());
    ExpectAllReleased();
    ExpectReports({});  // teardown reports nothing
  }
}

}  // namespace
