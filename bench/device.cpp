// The software device's costs at the viewer's window size (800 x 600): the
// colour and depth clear is the floor; a lit sphere of the viewer's size, the
// 720 frame-vector line draws (each with its five state calls) and both
// together are reported as ratios to that clear, measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <d3d9.h>
#include <d3dx9.h>
#include <standin/device_testing.h>
#include <standin/window_testing.h>

#include "draw.h"
#include "presentation.h"
#include "vertex.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// the prepared mesh's layout: position, normal, then u v, binormal, tangent
struct MeshVertex {
  float x, y, z;
  float nx, ny, nz;
  float u, v;
  float binormal[3];
  float tangent[3];
};
static_assert(sizeof(MeshVertex) == sizeof(TangentVertex));
constexpr DWORD kMeshFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX3 | D3DFVF_TEXCOORDSIZE2(0) |
                           D3DFVF_TEXCOORDSIZE3(1) | D3DFVF_TEXCOORDSIZE3(2);
static_assert(kMeshFvf == 0x140312);

struct LineVertex {
  float x, y, z;
  D3DCOLOR color;
};

struct Scene {
  HWND window = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  std::vector<MeshVertex> vertices;
  std::vector<WORD> indices;

  Scene() {
    window = standin::CreateMemoryWindow(kWidth, kHeight);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p = ViewerPresentation();
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device);
    LoadViewerSphere();  // 240 vertices, 450 faces
    SetUpFrame();
  }
  ~Scene() {
    device->Release();
    d3d->Release();
  }

  // the viewer's own prepared sphere, copied out of its mesh
  void LoadViewerSphere() {
    ViewerState.device = device;
    if (!LoadMesh()) std::abort();
    ID3DXMesh* mesh = ViewerState.mesh;
    void* data = nullptr;
    mesh->LockVertexBuffer(D3DLOCK_NOSYSLOCK, &data);
    const auto* first = static_cast<const MeshVertex*>(data);
    vertices.assign(first, first + mesh->GetNumVertices());
    mesh->UnlockVertexBuffer();
    mesh->LockIndexBuffer(D3DLOCK_NOSYSLOCK, &data);
    const auto* index = static_cast<const WORD*>(data);
    indices.assign(index, index + 3 * mesh->GetNumFaces());
    mesh->UnlockIndexBuffer();
    mesh->Release();
    ViewerState = ViewerStateData{};
  }

  void SetUpFrame() {
    D3DXMATRIX view, projection, world;
    const D3DXVECTOR3 eye(0, 0, -20), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 1.0f, 1.0f, 500.0f);
    D3DXMatrixRotationYawPitchRoll(&world, 0.0f, 90.0f, 0.0f);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetTransform(D3DTS_WORLD, &world);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {1, 1, 1, 0};
    light.Ambient = {0.2f, 0.2f, 0.2f, 0};
    light.Position = {0, 0, -30};
    light.Range = 100;
    light.Attenuation0 = 1;
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    D3DMATERIAL9 material{};
    material.Diffuse = material.Ambient = {1, 1, 1, 0};
    device->SetMaterial(&material);
    device->SetRenderState(D3DRS_AMBIENT, 0xff141414);
  }

  void Clear() { device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x88888800, 1.0f, 0); }

  void DrawSphere() {
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetFVF(kMeshFvf);
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(vertices.size()),
                                   static_cast<UINT>(indices.size() / 3), indices.data(), D3DFMT_INDEX16,
                                   vertices.data(), sizeof(MeshVertex));
  }

  // one draw per line with the state calls the viewer makes before each
  void DrawLines() {
    const D3DCOLOR colours[3] = {0xff00ff00, 0xffff0000, 0xff0000ff};
    for (D3DCOLOR colour : colours) {
      for (const MeshVertex& v : vertices) {
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        const LineVertex line[2] = {{v.x, v.y, v.z, colour}, {v.x + v.nx, v.y + v.ny, v.z + v.nz, colour}};
        device->SetTexture(0, nullptr);
        device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        device->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(LineVertex));
      }
    }
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

// Seconds per call of `work`, the best of several timed batches.
template <typename Work>
double SecondsPerCall(Work work) {
  using clock = std::chrono::steady_clock;
  double best = 1e9;
  for (int batch = 0; batch < 15; ++batch) {
    const auto start = clock::now();
    for (int i = 0; i < 20; ++i) work();
    best = std::min(best, std::chrono::duration<double>(clock::now() - start).count() / 20);
  }
  return best;
}

double ClearSeconds() {
  static const double seconds = SecondsPerCall([] { TheScene().Clear(); });
  return seconds;
}

template <typename Work>
void Measure(benchmark::State& state, Work work) {
  Scene& scene = TheScene();
  scene.device->BeginScene();
  for (auto _ : state) work();
  // the ratio to the clear, both measured the same way in this run
  state.counters["x_clear"] = SecondsPerCall(work) / ClearSeconds();
  scene.device->EndScene();
}

void BM_ClearColorAndDepth(benchmark::State& state) {
  Measure(state, [] { TheScene().Clear(); });
}
BENCHMARK(BM_ClearColorAndDepth);

void BM_LitSphere(benchmark::State& state) {
  Measure(state, [] { TheScene().DrawSphere(); });
}
BENCHMARK(BM_LitSphere);

void BM_FrameVectorLines720(benchmark::State& state) {
  Measure(state, [] { TheScene().DrawLines(); });
}
BENCHMARK(BM_FrameVectorLines720);

void BM_ClearSphereAndLines(benchmark::State& state) {
  Measure(state, [] {
    Scene& scene = TheScene();
    scene.Clear();
    scene.DrawSphere();
    scene.DrawLines();
  });
}
BENCHMARK(BM_ClearSphereAndLines);

}  // namespace

BENCHMARK_MAIN();
