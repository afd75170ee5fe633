// The software device alone on the viewer's scene without text: a clear, the
// lit sphere and the 720 frame-vector line draws (normal, tangent and
// binormal of each vertex, each draw with its five state calls), presented
// into a memory window. Each figure is a ratio of two
// timings taken in the same run, their batches in turn:
//
//   BM_Frame/W/H/C   the frame at W x H with the process limited to its first
//                    C processors (0: all it may use), the raster given one
//                    thread per processor of that mask; x_memset (one core):
//                    beside a memset of colour and depth buffers of that
//                    size; x_llvmpipe: Mesa's llvmpipe drawing the same scene
//                    in OpenGL's fixed function with as many threads from the
//                    same mask (one core: on the calling thread), over ours
//                    (built where EGL and OpenGL are installed), and
//                    llvmpipe_pixels the pixels it drew over ours
//   BM_Sphere        the sphere alone at 800x600 on one thread: ns_pixel per
//                    pixel drawn, x_plain the plain span kernel over the wide
//   BM_Lines720      the lines alone: ns_line per line draw
//
// At the end each goal is printed beside the ratio measured for it.
//
//   build/bench_device --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

  // the viewer's lines: from each vertex along its normal (green), its
  // tangent (red) and its binormal (blue), one draw per line with the state
  // calls the viewer makes before each
  void DrawLines() {
    struct Vector {
      D3DCOLOR colour;
      const float* (*of)(const MeshVertex&);
    };
    static constexpr Vector kVectors[3] = {
        {0xff00ff00, [](const MeshVertex& v) -> const float* { return &v.nx; }},
        {0xffff0000, [](const MeshVertex& v) -> const float* { return v.tangent; }},
        {0xff0000ff, [](const MeshVertex& v) -> const float* { return v.binormal; }}};
    for (const Vector& vector : kVectors) {
      for (const MeshVertex& v : sphere_.vertices) {
        device_->SetRenderState(D3DRS_LIGHTING, FALSE);
        device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        const float* d = vector.of(v);
        const LineVertex line[2] = {{v.x, v.y, v.z, vector.colour},
                                    {v.x + d[0], v.y + d[1], v.z + d[2], vector.colour}};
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

// The best seconds per call of `a` and of `b`, their batches taken in turn,
// so that a busy spell on a shared machine falls on both alike.
template <typename A, typename B>
std::pair<double, double> SecondsPerCallInTurn(A a, B b, int calls = 10) {
  using clock = std::chrono::steady_clock;
  double bestA = 1e9, bestB = 1e9;
  for (int batch = 0; batch < 12; ++batch) {
    auto start = clock::now();
    for (int i = 0; i < calls; ++i) a();
    bestA = std::min(bestA, std::chrono::duration<double>(clock::now() - start).count() / calls);
    start = clock::now();
    for (int i = 0; i < calls; ++i) b();
    bestB = std::min(bestB, std::chrono::duration<double>(clock::now() - start).count() / calls);
  }
  return {bestA, bestB};
}

// The floor: colour and depth buffers of the size filled by memset (rep
// stos on x86-64), on one core.
struct Fill {
  std::vector<uint32_t> colour;
  std::vector<uint16_t> depth;
  explicit Fill(size_t pixels) : colour(pixels), depth(pixels) {}
  void operator()() {
    std::memset(colour.data(), 0x88, colour.size() * sizeof colour[0]);
    std::memset(depth.data(), 0xFF, depth.size() * sizeof depth[0]);
    benchmark::ClobberMemory();
  }
};

// The processors this process may run on, and a limit to the first `n` of
// them for as long as it lives (0: all of them); the raster and llvmpipe
// are both given a thread per processor of the mask.
class Cores {
 public:
  explicit Cores(int n) {
    sched_getaffinity(0, sizeof all_, &all_);
    if (n <= 0 || n >= CPU_COUNT(&all_)) return;
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < n; ++cpu) {
      if (CPU_ISSET(cpu, &all_)) CPU_SET(cpu, &some), ++taken;
    }
    limited_ = sched_setaffinity(0, sizeof some, &some) == 0;
  }
  ~Cores() {
    if (limited_) sched_setaffinity(0, sizeof all_, &all_);
  }
  Cores(const Cores&) = delete;
  Cores& operator=(const Cores&) = delete;
  static int Count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    return std::max(CPU_COUNT(&set), 1);
  }

 private:
  cpu_set_t all_;
  bool limited_ = false;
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

// The goals, each beside the ratio this run measured for it.
struct Goal {
  std::string what;
  double measured;
  double goal;
  bool atMost;  // the ratio must stay at or under the goal, else reach it
};
std::vector<Goal>& Goals() {
  static std::vector<Goal> goals;
  return goals;
}
void Report(const std::string& what, double measured, double goal, bool atMost) {
  for (Goal& g : Goals()) {
    if (g.what == what) {
      g.measured = measured;
      return;
    }
  }
  Goals().push_back({what, measured, goal, atMost});
}

void BM_Frame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const int cores = static_cast<int>(state.range(2));
  Cores limit(cores);
  const int threads = Cores::Count();
  Scene scene(width, height, threads);
  auto frame = [&] {
    scene.Frame([&] {
      scene.Clear();
      scene.DrawSphere();
      scene.DrawLines();
    });
  };
  for (auto _ : state) frame();
  state.counters["threads"] = standin::RasterThreads(scene.device());
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string where = cores == 0 ? " all " + std::to_string(threads) + " cores" :
                            cores == 1 ? " one core" : " " + std::to_string(threads) + " cores";
  double ours = 0;
  if (threads == 1) {
    Fill fill(static_cast<size_t>(width) * height);
    const auto [frameTime, fillTime] = SecondsPerCallInTurn(frame, fill);
    ours = frameTime;
    state.counters["x_memset"] = frameTime / fillTime;
    if (width == 800) Report(size + where + ": frame / memset of colour and depth", frameTime / fillTime, 4.0, true);
  }
#if defined(TF_GL_PEER)
  if (GlPeer* peer = Peer(width, height, threads)) {
    const auto [peerTime, frameTime] = SecondsPerCallInTurn([&] { peer->Frame(); }, frame);
    ours = frameTime;
    state.counters["x_llvmpipe"] = peerTime / frameTime;
    if (width > 800 && cores != 1) Report(size + where + ": llvmpipe / ours", peerTime / frameTime, 10.0, false);
    // the same scene: about as many pixels drawn
    size_t drawn = 0;
    for (uint32_t p : standin::LastPresentedFrame(scene.window()).pixels) drawn += (p & 0xFFFFFF) != 0x888800 ? 1 : 0;
    state.counters["llvmpipe_pixels"] = static_cast<double>(peer->DrawnPixels()) / static_cast<double>(drawn);
  }
#endif
  if (ours == 0) ours = SecondsPerCall(frame);
  state.counters["us_frame"] = ours * 1e6;
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"w", "h", "cores"});
  b->Args({800, 600, 1});
  for (int cores : {0, 2}) {
    for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) b->Args({w, h, cores});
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

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (Goals().empty()) return 0;
  std::printf("\n%-58s %9s %9s\n", "goal (ratios of this run)", "measured", "goal");
  for (const Goal& g : Goals()) {
    const bool met = g.atMost ? g.measured <= g.goal : g.measured >= g.goal;
    std::printf("%-58s %8.2fx %s%6.1fx  %s\n", g.what.c_str(), g.measured, g.atMost ? "<=" : ">=", g.goal,
                met ? "met" : "missed");
  }
  return 0;
}
