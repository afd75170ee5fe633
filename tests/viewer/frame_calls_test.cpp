// The calls a frame makes, checked call by call against a device and a mesh
// that draw nothing and remember what they were asked: the order of the
// frame, the light, material and camera values, the W-key toggle, the lines'
// end points and colours, the rectangles' corners and the frame-rate bar.
//
// The overlay's fonts are made to fail here, so the text draws nothing and
// the log holds the device calls alone; the pixel tests check the texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "draw.h"
#include "recording_device.h"
#include "standin/testing.h"
#include "standin/window_testing.h"

namespace {

struct LineEnd {
  float x, y, z;
  D3DCOLOR colour;
};
struct ScreenCorner {
  float x, y, z, rhw;
  D3DCOLOR colour;
};

// A mesh of a few TangentVertex records in memory, logging into the device's
// list of calls.
class CallRecordingMesh final : public ID3DXMesh {
 public:
  CallRecordingMesh(std::vector<std::string>* log, std::vector<TangentVertex> vertices, DWORD faces)
      : vertices_(std::move(vertices)), faces_(faces), log_(log) {}
  ~CallRecordingMesh() override = default;
  CallRecordingMesh(const CallRecordingMesh&) = delete;
  CallRecordingMesh& operator=(const CallRecordingMesh&) = delete;

  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }

  HRESULT DrawSubset(DWORD attribute) override {
    return Log(Format("DrawSubset %lu", (unsigned long)attribute));
  }
  DWORD GetNumFaces() override {
    Log("GetNumFaces");
    return faces_;
  }
  DWORD GetNumVertices() override {
    Log("GetNumVertices");
    return static_cast<DWORD>(vertices_.size());
  }
  DWORD GetFVF() override { return TANGENT_LAYOUT; }
  DWORD GetNumBytesPerVertex() override { return sizeof(TangentVertex); }
  DWORD GetOptions() override { return D3DXMESH_SYSTEMMEM; }
  HRESULT GetDevice(LPDIRECT3DDEVICE9*) override { return Log("GetDevice") | E_FAIL; }
  HRESULT CloneMeshFVF(DWORD, DWORD, LPDIRECT3DDEVICE9, LPD3DXMESH*) override {
    return Log("CloneMeshFVF") | E_FAIL;
  }
  HRESULT LockVertexBuffer(DWORD flags, LPVOID* data) override {
    Log(Format("LockVertexBuffer 0x%lx", (unsigned long)flags));
    if (*data != nullptr) return E_INVALIDARG;  // the caller is to clear it first
    *data = vertices_.data();
    return D3D_OK;
  }
  HRESULT UnlockVertexBuffer() override { return Log("UnlockVertexBuffer"); }
  HRESULT LockIndexBuffer(DWORD, LPVOID*) override { return Log("LockIndexBuffer") | E_FAIL; }
  HRESULT UnlockIndexBuffer() override { return Log("UnlockIndexBuffer"); }
  HRESULT LockAttributeBuffer(DWORD, DWORD**) override {
    return Log("LockAttributeBuffer") | E_FAIL;
  }
  HRESULT UnlockAttributeBuffer() override { return Log("UnlockAttributeBuffer"); }

  ULONG references = 1;

 private:
  HRESULT Log(const std::string& call) {
    log_->push_back(call);
    return D3D_OK;
  }
  std::vector<TangentVertex> vertices_;
  DWORD faces_;
  std::vector<std::string>* log_;
};

TangentVertex MakeVertex(D3DXVECTOR3 position, D3DXVECTOR3 normal, D3DXVECTOR3 binormal,
                         D3DXVECTOR3 tangent) {
  TangentVertex vertex{};
  vertex.position = position;
  vertex.normal = normal;
  vertex.binormal = binormal;
  vertex.tangent = tangent;
  return vertex;
}

// A frame drawn on the recording device with a small mesh in a memory window
// (the overlay reads its client size), fonts failing.
class RecordedFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::FailCalls(standin::Op::CreateFont, 0, standin::kForever);
    standin::SetManualTickCount(0);
    ViewerState.device = &device;
    ViewerState.window = standin::CreateMemoryWindow(320, 240);
  }
  void UseMesh(std::vector<TangentVertex> vertices, DWORD faces) {
    mesh = std::make_unique<CallRecordingMesh>(&log, std::move(vertices), faces);
    ViewerState.mesh = mesh.get();
  }
  void TearDown() override {
    ViewerState.device = nullptr;
    ViewerState.mesh = nullptr;
    // nothing in a frame takes or drops a reference it keeps
    EXPECT_EQ(device.references, 1u);
    if (mesh) {
      EXPECT_EQ(mesh->references, 1u);
    }
  }
  RecordingDevice device;
  std::vector<std::string>& log = device.calls;  // the mesh's calls go in too
  std::unique_ptr<CallRecordingMesh> mesh;
};

const std::vector<std::string> kLineCalls = {
    "SetRenderState 137 0x0",      // lighting off
    "SetTextureStageState 0 1 2",  // COLOROP = SELECTARG1
    "SetTextureStageState 0 2 0",  // COLORARG1 = DIFFUSE
    "SetTexture 0 null",          "SetFVF 0x42",
    "DrawPrimitiveUP 2 1 16",  // one line from two 16-byte records
};

std::vector<std::string> RectCalls(int primitiveType) {
  return {"SetRenderState 22 0x3",
          "SetTextureStageState 0 1 2",
          "SetTextureStageState 0 2 0",
          "SetTexture 0 null",
          "SetFVF 0x44",
          Format("DrawPrimitiveUP %d 2 20", primitiveType)};
}

// ---------------------------------------------------------------------------

TEST_F(RecordedFrame, MakesEveryCallOfTheFrameInOrder) {
  UseMesh({MakeVertex({1, 2, 3}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0})}, 7);
  Render();

  std::vector<std::string> expected = {
      "SetTransform 2",
      "SetTransform 3",  // camera
      "SetLight 0",
      "LightEnable 0 1",
      "SetRenderState 137 0x1",         // light
      "SetRenderState 139 0xff141414",  //
      "SetMaterial",                    //
      "SetRenderState 8 0x3",           // solid fill
      "Clear 0 null 3 0x88888800 1 0",
      "BeginScene",  //
      "SetTransform 256",
      "SetRenderState 22 0x3",
      "DrawSubset 0",            // mesh
      "LockVertexBuffer 0x800",  // lines
  };
  for (int vector = 0; vector < 3; ++vector) {
    expected.push_back("GetNumVertices");
    expected.insert(expected.end(), kLineCalls.begin(), kLineCalls.end());
  }
  expected.push_back("UnlockVertexBuffer");
  expected.push_back("GetNumFaces");            // for the triangle count
  expected.push_back("SetRenderState 27 0x0");  // the bar: no blending, solid
  expected.push_back("SetRenderState 8 0x3");
  for (const std::string& call : RectCalls(D3DPT_TRIANGLEFAN)) expected.push_back(call);
  for (const std::string& call : RectCalls(D3DPT_LINELIST)) expected.push_back(call);
  expected.push_back("SetRenderState 8 0x3");  // the outline leaves solid fill
  expected.push_back("EndScene");
  expected.push_back("Present null null null null");

  EXPECT_EQ(log, expected);
}

TEST_F(RecordedFrame, SetsTheFixedLightAndMaterialOnEveryFrame) {
  UseMesh({}, 1);
  Render();
  Render();

  D3DLIGHT9 light;
  std::memset(&light, 0, sizeof light);
  light.Type = D3DLIGHT_POINT;
  light.Diffuse = {1, 1, 1, 0};
  light.Specular = {0.1f, 0.1f, 0.1f, 0};
  light.Ambient = {0.2f, 0.2f, 0.2f, 0};
  light.Position = {0, 0, -30};
  light.Range = 100;
  light.Attenuation0 = 1;
  D3DMATERIAL9 material;
  std::memset(&material, 0, sizeof material);
  material.Diffuse = {1, 1, 1, 0};
  material.Ambient = {1, 1, 1, 0};
  material.Power = 100;

  ASSERT_EQ(device.lights.size(), 2u);
  ASSERT_EQ(device.materials.size(), 2u);
  for (int frame = 0; frame < 2; ++frame) {
    // byte for byte: a field left unset or a value off in its last bit shows
    EXPECT_EQ(std::memcmp(&device.lights[frame], &light, sizeof light), 0) << "frame " << frame;
    EXPECT_EQ(std::memcmp(&device.materials[frame], &material, sizeof material), 0)
        << "frame " << frame;
  }
}

TEST_F(RecordedFrame, BuildsTheCameraFromZoomWithAFixedSquareProjection) {
  UseMesh({}, 1);
  struct Case {
    float zoom;
    float viewXScale;  // the eye on the positive side looks back along -z
  };
  for (const Case& c : {Case{-20.0f, 1.0f}, Case{5.0f, -1.0f}, Case{-300.0f, 1.0f}}) {
    device.transforms.clear();
    ViewerState.zoom = c.zoom;
    SetupCamera();
    ASSERT_EQ(device.transforms.size(), 2u);
    const D3DMATRIX& view = device.transforms[0].second;
    const D3DMATRIX& projection = device.transforms[1].second;
    EXPECT_EQ(device.transforms[0].first, D3DTS_VIEW);
    EXPECT_EQ(device.transforms[1].first, D3DTS_PROJECTION);

    EXPECT_FLOAT_EQ(view._11, c.viewXScale) << c.zoom;
    EXPECT_FLOAT_EQ(view._43, std::abs(c.zoom)) << c.zoom;  // the eye |zoom| in front
    EXPECT_FLOAT_EQ(view._22, 1.0f) << c.zoom;              // up stays up

    // cot(pi/8) on both axes whatever the window's shape; near 1, far 500
    const float cotangent = 1.0f / std::tan(std::bit_cast<float>(0x3f490fdbu) / 2.0f);
    EXPECT_FLOAT_EQ(projection._22, cotangent);
    EXPECT_EQ(projection._11, projection._22);
    EXPECT_FLOAT_EQ(projection._33, 500.0f / 499.0f);
    EXPECT_FLOAT_EQ(projection._43, -500.0f / 499.0f);
    EXPECT_EQ(projection._34, 1.0f);
  }
}

TEST_F(RecordedFrame, RotatesTheMeshByYawThenPitch) {
  UseMesh({}, 1);
  for (auto [yaw, pitch] : {std::pair{0.0f, 90.0f}, std::pair{0.7f, -1.3f}}) {
    device.transforms.clear();
    ViewerState.yaw = yaw;
    ViewerState.pitch = pitch;
    DrawMesh();
    D3DXMATRIX expected;
    D3DXMatrixRotationYawPitchRoll(&expected, yaw, pitch, 0.0f);
    ASSERT_EQ(device.transforms.size(), 1u);
    EXPECT_EQ(device.transforms[0].first, D3DTS_WORLD);
    EXPECT_EQ(std::memcmp(&device.transforms[0].second, &expected, sizeof expected), 0)
        << "yaw " << yaw << " pitch " << pitch;
  }
}

TEST_F(RecordedFrame, WKeyFlipsTheFillModeOnEveryFrameItReadsDown) {
  UseMesh({}, 1);
  // W's state per frame, and the fill mode the frame's mesh is drawn with
  struct Frame {
    bool down;
    const char* fill;
  };
  const Frame frames[] = {
      {false, "SetRenderState 8 0x3"}, {true, "SetRenderState 8 0x2"},  // one frame down: wireframe
      {false, "SetRenderState 8 0x2"}, {true, "SetRenderState 8 0x3"},  // and back
      {true, "SetRenderState 8 0x2"},  {true, "SetRenderState 8 0x3"},  // held: flips every frame
      {false, "SetRenderState 8 0x3"},
  };
  for (size_t i = 0; i < std::size(frames); ++i) {
    standin::SetKeyDown(0x57, frames[i].down);
    log.clear();
    Render();
    const auto clear = std::find(log.begin(), log.end(), "Clear 0 null 3 0x88888800 1 0");
    ASSERT_NE(clear, log.begin());
    EXPECT_EQ(*(clear - 1), frames[i].fill) << "frame " << i;
    EXPECT_EQ(ViewerState.wireframe, std::string(frames[i].fill).back() == '2') << "frame " << i;
  }
}

TEST_F(RecordedFrame, DrawsOneLinePerVertexAndVectorFromItsPosition) {
  // the second vertex has a zero tangent: its line has two equal ends and is
  // still submitted
  UseMesh({MakeVertex({1, 2, 3}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}),
           MakeVertex({-5, 0.5f, 0}, {0.6f, 0.8f, 0}, {0, 0, -1}, {0, 0, 0})},
          1);
  RenderNormalTangentBiNormal();

  struct Expected {
    D3DXVECTOR3 start, end;
    D3DCOLOR colour;
  };
  const Expected lines[] = {
      {{1, 2, 3}, {1, 2, 4}, 0xff00ff00}, {{-5, 0.5f, 0}, {-4.4f, 1.3f, 0}, 0xff00ff00},
      {{1, 2, 3}, {1, 3, 3}, 0xffff0000}, {{-5, 0.5f, 0}, {-5, 0.5f, 0}, 0xffff0000},
      {{1, 2, 3}, {2, 2, 3}, 0xff0000ff}, {{-5, 0.5f, 0}, {-5, 0.5f, -1}, 0xff0000ff},
  };
  ASSERT_EQ(device.draws.size(), std::size(lines));
  for (size_t i = 0; i < std::size(lines); ++i) {
    const RecordedDraw& draw = device.draws[i];
    ASSERT_EQ(draw.type, D3DPT_LINELIST);
    const LineEnd a = draw.At<LineEnd>(0), b = draw.At<LineEnd>(1);
    EXPECT_EQ(D3DXVECTOR3(a.x, a.y, a.z), lines[i].start) << "line " << i;
    EXPECT_EQ(D3DXVECTOR3(b.x, b.y, b.z), lines[i].end) << "line " << i;
    EXPECT_EQ(a.colour, lines[i].colour) << "line " << i;
    EXPECT_EQ(b.colour, lines[i].colour) << "line " << i;
  }
  EXPECT_EQ(log.back(), "UnlockVertexBuffer");
}

TEST_F(RecordedFrame, MeshWithoutVerticesStillLocksAndUnlocks) {
  UseMesh({}, 0);
  RenderNormalTangentBiNormal();
  EXPECT_EQ(log,
            (std::vector<std::string>{"LockVertexBuffer 0x800", "GetNumVertices", "GetNumVertices",
                                      "GetNumVertices", "UnlockVertexBuffer"}));
  EXPECT_TRUE(device.draws.empty());
}

TEST_F(RecordedFrame, RectanglesRunClockwiseFromTheTopLeftCorner) {
  UseMesh({}, 1);
  struct Case {
    bool fill;
    float x, y, width, height;
    D3DCOLOR colour;
  };
  const Case cases[] = {
      {true, 5, 5, 250, 17, 0x33003737},
      {false, 5, 5, 250, 17, 0x00FFFFFF},
      {false, 0.25f, 100.5f, 3.125f, 0.5f, 0x12345678},  // fractions kept
  };
  for (const Case& c : cases) {
    log.clear();
    device.draws.clear();
    if (c.fill) {
      FillScreenRect(&device, c.x, c.y, c.width, c.height, c.colour);
    } else {
      DrawScreenRect(&device, c.x, c.y, c.width, c.height, c.colour);
    }
    std::vector<std::string> expected = RectCalls(c.fill ? D3DPT_TRIANGLEFAN : D3DPT_LINELIST);
    if (!c.fill) expected.push_back("SetRenderState 8 0x3");
    EXPECT_EQ(log, expected);

    ASSERT_EQ(device.draws.size(), 1u);
    const float xs[4] = {c.x, c.x + c.width, c.x + c.width, c.x};
    const float ys[4] = {c.y, c.y, c.y + c.height, c.y + c.height};
    for (size_t i = 0; i < 4; ++i) {
      const ScreenCorner corner = device.draws[0].At<ScreenCorner>(i);
      EXPECT_EQ(corner.x, xs[i]) << "corner " << i;
      EXPECT_EQ(corner.y, ys[i]) << "corner " << i;
      EXPECT_EQ(corner.z, 0.0f);
      EXPECT_EQ(corner.rhw, 1.0f);
      EXPECT_EQ(corner.colour, c.colour);
    }
  }
}

TEST_F(RecordedFrame, BarWidthAndColourFollowTheFrameRate) {
  UseMesh({}, 1);
  struct Case {
    int fps;
    float width;
    D3DCOLOR colour;
  };
  // fps 0 must come first: it is the counter before its first publication
  const Case cases[] = {
      {0, 50, 0x33003737},    {25, 50, 0x33003737},    {26, 52, 0x33003737},
      {125, 250, 0x33003737}, {499, 250, 0x33003737},  {500, 250, 0x33FF3737},
      {999, 250, 0x33FF3737}, {1000, 250, 0x33FE3737}, {1500, 250, 0x33FD3737},
  };
  int counted = 0;  // calls since the last publication
  for (const Case& c : cases) {
    // c.fps calls in the next publishing second, the last one drawing the bar
    if (c.fps > 0) {
      for (; counted < c.fps - 1; ++counted) GetFrameRate();
      standin::AdvanceManualTickCount(1001);
    }
    device.draws.clear();
    DrawFrameRate(&device);
    counted = c.fps > 0 ? 0 : counted + 1;
    ASSERT_EQ(device.draws.size(), 2u);
    const RecordedDraw& bar = device.draws[0];
    const RecordedDraw& outline = device.draws[1];
    EXPECT_EQ(bar.type, D3DPT_TRIANGLEFAN);
    EXPECT_EQ(outline.type, D3DPT_LINELIST);
    const ScreenCorner topLeft = bar.At<ScreenCorner>(0), bottomRight = bar.At<ScreenCorner>(2);
    EXPECT_EQ(topLeft.x, 5.0f);
    EXPECT_EQ(topLeft.y, 5.0f);
    EXPECT_EQ(bottomRight.x - topLeft.x, c.width) << "fps " << c.fps;
    EXPECT_EQ(bottomRight.y, 22.0f);
    EXPECT_EQ(topLeft.colour, c.colour) << "fps " << c.fps;
    // the outline covers the same rectangle in white with alpha 0
    EXPECT_EQ(outline.At<ScreenCorner>(2).x, bottomRight.x);
    EXPECT_EQ(outline.At<ScreenCorner>(0).colour, 0x00FFFFFFu);
  }
}

}  // namespace
