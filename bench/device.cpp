// The software device alone on the viewer's scene without text: a clear, the
// lit sphere and the 720 frame-vector line draws (each with its five state
// calls), presented into a memory window. Each figure is a ratio of two
// timings taken in the same run:
//
//   BM_Frame/W/H/T   the frame at W x H with T raster threads (0: one per
//                    processor); x_fill: beside a vectorised fill of colour
//                    and depth buffers of that size on one core; x_llvmpipe:
//                    Mesa's llvmpipe drawing the same scene in OpenGL's fixed
//                    function with as many threads (T = 1: one core), over
//                    ours (built where EGL and OpenGL are installed), and
//                    llvmpipe_pixels the pixels it drew over ours
//   BM_Sphere        the sphere alone at 800x600 on one thread: ns_pixel per
//                    pixel drawn, x_plain the plain span kernel over the wide
//   BM_Lines720      the lines alone: ns_line per line draw
//
//   build/bench_device --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <d3d9.h>
#include <d3dx9.h>
#include <standin/device_testing.h>
#include <standin/window_testing.h>

#include "draw.h"
#include "presentation.h"
#include "vertex.h"
#if defined(TF_GL_PEER)
#include "peer/gl_scene.h"
#endif

namespace {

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

// The viewer's own prepared sphere, copied out of its mesh once.
struct Sphere {
  std::vector<MeshVertex> vertices;
  std::vector<WORD> indices;
};

const Sphere& TheSphere() {
  static const Sphere sphere = [] {
    Sphere s;
    HWND window = standin::CreateMemoryWindow(64, 64);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p = ViewerPresentation();
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &ViewerState.device);
    if (!LoadMesh()) std::abort();
    ID3DXMesh* mesh = ViewerState.mesh;
    void* data = nullptr;
    mesh->LockVertexBuffer(D3DLOCK_NOSYSLOCK, &data);
    const auto* first = static_cast<const MeshVertex*>(data);
    s.vertices.assign(first, first + mesh->GetNumVertices());
    mesh->UnlockVertexBuffer();
    mesh->LockIndexBuffer(D3DLOCK_NOSYSLOCK, &data);
    const auto* index = static_cast<const WORD*>(data);
    s.indices.assign(index, index + 3 * mesh->GetNumFaces());
    mesh->UnlockIndexBuffer();
    mesh->Release();
    ViewerState.device->Release();
    d3d->Release();
    DestroyWindow(window);
    ViewerState = ViewerStateData{};
    return s;
  }();
  return sphere;
}

// A device of its own size and thread count with the viewer's transforms and light.
class Scene {
 public:
  Scene(int width, int height, int threads) : sphere_(TheSphere()) {
    standin::SetRasterThreads(threads);
    window_ = standin::CreateMemoryWindow(width, height);
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p = ViewerPresentation();
    d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device_);
    standin::SetRasterThreads(0);
    if (!device_) std::abort();
    D3DXMATRIX view, projection, world;
    const D3DXVECTOR3 eye(0, 0, -20), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 1.0f, 1.0f, 500.0f);
    D3DXMatrixRotationYawPitchRoll(&world, 0.0f, 90.0f, 0.0f);
    device_->SetTransform(D3DTS_VIEW, &view);
    device_->SetTransform(D3DTS_PROJECTION, &projection);
    device_->SetTransform(D3DTS_WORLD, &world);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {1, 1, 1, 0};
    light.Ambient = {0.2f, 0.2f, 0.2f, 0};
    light.Position = {0, 0, -30};
    light.Range = 100;
    light.Attenuation0 = 1;
    device_->SetLight(0, &light);
    device_->LightEnable(0, TRUE);
    D3DMATERIAL9 material{};
    material.Diffuse = material.Ambient = {1, 1, 1, 0};
    device_->SetMaterial(&material);
    device_->SetRenderState(D3DRS_AMBIENT, 0xff141414);
  }
  ~Scene() {
    device_->Release();
    d3d_->Release();
    DestroyWindow(window_);
  }

  IDirect3DDevice9* device() { return device_; }
  HWND window() { return window_; }
  void Clear() { device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x88888800, 1.0f, 0); }

  void DrawSphere() {
    device_->SetRenderState(D3DRS_LIGHTING, TRUE);
    device_->SetFVF(kMeshFvf);
    device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(sphere_.vertices.size()),
                                    static_cast<UINT>(sphere_.indices.size() / 3), sphere_.indices.data(),
                                    D3DFMT_INDEX16, sphere_.vertices.data(), sizeof(MeshVertex));
  }

  // one draw per line with the state calls the viewer makes before each
  void DrawLines() {
    const D3DCOLOR colours[3] = {0xff00ff00, 0xffff0000, 0xff0000ff};
    for (D3DCOLOR colour : colours) {
      for (const MeshVertex& v : sphere_.vertices) {
        device_->SetRenderState(D3DRS_LIGHTING, FALSE);
        device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        const LineVertex line[2] = {{v.x, v.y, v.z, colour}, {v.x + v.nx, v.y + v.ny, v.z + v.nz, colour}};
        device_->SetTexture(0, nullptr);
        device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        device_->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(LineVertex));
      }
    }
  }

  // the frame's work, drawn and handed to the window
  template <typename Draw>
  void Frame(Draw draw) {
    device_->BeginScene();
    draw();
    device_->EndScene();
    device_->Present(nullptr, nullptr, nullptr, nullptr);
  }

  // pixels the sphere alone covers
  size_t SpherePixels() {
    Frame([&] {
      device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
      DrawSphere();
    });
    size_t n = 0;
    for (uint32_t p : standin::LastPresentedFrame(window_).pixels) n += (p & 0xFFFFFF) != 0 ? 1 : 0;
    return n;
  }

 private:
  const Sphere& sphere_;
  HWND window_ = nullptr;
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
};

// Seconds per call of `work`, the best of several timed batches.
template <typename Work>
double SecondsPerCall(Work work, int calls = 10) {
  using clock = std::chrono::steady_clock;
  double best = 1e9;
  for (int batch = 0; batch < 12; ++batch) {
    const auto start = clock::now();
    for (int i = 0; i < calls; ++i) work();
    best = std::min(best, std::chrono::duration<double>(clock::now() - start).count() / calls);
  }
  return best;
}

// The floor: colour and depth buffers of the size filled by wide stores on one core.
struct Fill {
  std::vector<uint32_t> colour;
  std::vector<uint16_t> depth;
  explicit Fill(size_t pixels) : colour(pixels), depth(pixels) {}
  void operator()() {
    uint32_t* c = colour.data();
    uint16_t* d = depth.data();
    const size_t n = colour.size();
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i cv = _mm_set1_epi32(static_cast<int>(0xFF888800u)), dv = _mm_set1_epi16(-1);
    for (; i + 8 <= n; i += 8) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(c + i), cv);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(c + i + 4), cv);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), dv);
    }
#endif
    for (; i < n; ++i) c[i] = 0xFF888800u, d[i] = 0xFFFF;
    benchmark::ClobberMemory();
  }
};

#if defined(TF_GL_PEER)
// One llvmpipe at a time: it reads its thread count when it starts.
GlPeer* Peer(int width, int height, int threads) {
  static std::unique_ptr<GlPeer> peer;
  static int made[3] = {0, 0, -1};
  if (!peer || made[0] != width || made[1] != height || made[2] != threads) {
    peer.reset();
    std::vector<PeerVertex> vertices;
    for (const MeshVertex& v : TheSphere().vertices) vertices.push_back({v.x, v.y, v.z, v.nx, v.ny, v.nz});
    const std::vector<unsigned short> indices(TheSphere().indices.begin(), TheSphere().indices.end());
    peer = std::make_unique<GlPeer>(width, height, threads, vertices, indices);
    made[0] = width, made[1] = height, made[2] = threads;
  }
  return peer->ok() ? peer.get() : nullptr;
}
#endif

void BM_Frame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const int threads = static_cast<int>(state.range(2));
  Scene scene(width, height, threads);
  auto frame = [&] {
    scene.Frame([&] {
      scene.Clear();
      scene.DrawSphere();
      scene.DrawLines();
    });
  };
  for (auto _ : state) frame();
  const double ours = SecondsPerCall(frame);
  Fill fill(static_cast<size_t>(width) * height);
  state.counters["x_fill"] = ours / SecondsPerCall(fill);
  state.counters["threads"] = standin::RasterThreads(scene.device());
#if defined(TF_GL_PEER)
  if (GlPeer* peer = Peer(width, height, threads)) {
    state.counters["x_llvmpipe"] = SecondsPerCall([&] { peer->Frame(); }) / ours;
    // the same scene: about as many pixels drawn
    size_t drawn = 0;
    for (uint32_t p : standin::LastPresentedFrame(scene.window()).pixels) drawn += (p & 0xFFFFFF) != 0x888800 ? 1 : 0;
    state.counters["llvmpipe_pixels"] = static_cast<double>(peer->DrawnPixels()) / static_cast<double>(drawn);
  }
#endif
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"w", "h", "threads"});
  for (int threads : {1, 0}) {
    for (const auto& [w, h] : {std::pair{800, 600}, std::pair{1920, 1080}, std::pair{3840, 2160}}) {
      b->Args({w, h, threads});
    }
  }
  b->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_Frame)->Apply(Sizes);

void BM_Fill(benchmark::State& state) {
  Fill fill(static_cast<size_t>(state.range(0)) * state.range(1));
  for (auto _ : state) fill();
}
BENCHMARK(BM_Fill)->Args({800, 600})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);

void BM_Sphere(benchmark::State& state) {
  Scene scene(800, 600, 1);
  auto sphere = [&] {
    scene.Frame([&] {
      scene.Clear();
      scene.DrawSphere();
    });
  };
  auto clear = [&] { scene.Frame([&] { scene.Clear(); }); };
  for (auto _ : state) sphere();
  const double wide = SecondsPerCall(sphere) - SecondsPerCall(clear);
  standin::AllowWideRaster(false);
  const double plain = SecondsPerCall(sphere) - SecondsPerCall(clear);
  standin::AllowWideRaster(true);
  state.counters["ns_pixel"] = wide * 1e9 / static_cast<double>(scene.SpherePixels());
  state.counters["x_plain"] = plain / wide;
}
BENCHMARK(BM_Sphere)->Unit(benchmark::kMicrosecond);

void BM_Lines720(benchmark::State& state) {
  Scene scene(800, 600, 1);
  auto lines = [&] {
    scene.Frame([&] {
      scene.Clear();
      scene.DrawLines();
    });
  };
  auto clear = [&] { scene.Frame([&] { scene.Clear(); }); };
  for (auto _ : state) lines();
  state.counters["ns_line"] = (SecondsPerCall(lines) - SecondsPerCall(clear)) * 1e9 / 720;
}
BENCHMARK(BM_Lines720)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
