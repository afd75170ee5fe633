// A user's mesh: what reading it and preparing it cost beside the loader
// alone, and the frame of a large one. Each figure is a ratio of two timings
// (or peaks) taken in the same run:
//
//   BM_ObjLoaderAlone     tinyobjloader parsing a 1,000,000-triangle OBJ (a
//                         grid of 1000 x 500 quads, one vt per v) from its file
//   BM_ObjLoadAndPasses   the viewer's whole way for the same file: read and
//                         parse it (LoadMeshFile), the D3DX mesh, the clone and
//                         both passes (LoadMesh); x_loader its time over the
//                         loader's (goal: at most 1.5), peak_x_loader the most
//                         heap it held at once over the loader's (goal: at most 2)
//   BM_Frame100k/C        the viewer's frame (Render) of a 100,489-vertex mesh
//                         with its 301,467 frame lines at 1920x1080, the raster
//                         on C threads (2 and 15); fps (goal: at least 30)
//
//   build/bench_mesh_file --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <tiny_obj_loader.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include <d3d9.h>
#include <standin/device_testing.h>
#include <standin/testing.h>
#include <standin/window_testing.h>

#include "draw.h"
#include "mesh_file.h"
#include "presentation.h"
#include "vertex.h"

// ---------------------------------------------------------------------------
// The heap this process holds, and the most it held since the last reset.
namespace {
std::atomic<long long> heapNow{0};
std::atomic<long long> heapPeak{0};
struct alignas(16) Header {
  size_t size;
};
void* Take(size_t size) {
  auto* header = static_cast<Header*>(std::malloc(sizeof(Header) + size));
  if (header == nullptr) throw std::bad_alloc();
  header->size = size;
  const long long now = heapNow += static_cast<long long>(size);
  long long peak = heapPeak.load();
  while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
  }
  return header + 1;
}
void Give(void* pointer) {
  if (pointer == nullptr) return;
  Header* header = static_cast<Header*>(pointer) - 1;
  heapNow -= static_cast<long long>(header->size);
  std::free(header);
}
}  // namespace

void* operator new(size_t size) { return Take(size); }
void* operator new[](size_t size) { return Take(size); }
void operator delete(void* pointer) noexcept { Give(pointer); }
void operator delete[](void* pointer) noexcept { Give(pointer); }
void operator delete(void* pointer, size_t) noexcept { Give(pointer); }
void operator delete[](void* pointer, size_t) noexcept { Give(pointer); }

namespace {

// The grid as OBJ, written once into the temporary folder.
const std::string& GridObj() {
  static const std::string path = [] {
    const std::string file = (std::filesystem::temp_directory_path() / "tf-bench-grid-1m.obj").string();
    constexpr int kColumns = 1000, kRows = 500;
    std::FILE* out = std::fopen(file.c_str(), "w");
    if (out == nullptr) std::abort();
    for (int r = 0; r <= kRows; ++r) {
      for (int c = 0; c <= kColumns; ++c) std::fprintf(out, "v %.6f %.6f 0\n", c * 0.01, r * 0.01);
    }
    for (int r = 0; r <= kRows; ++r) {
      for (int c = 0; c <= kColumns; ++c) std::fprintf(out, "vt %.6f %.6f\n", c / 1000.0, r / 500.0);
    }
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kColumns; ++c) {
        const int a = r * (kColumns + 1) + c + 1, b = a + 1, d = a + kColumns + 1, e = d + 1;
        std::fprintf(out, "f %d/%d %d/%d %d/%d\nf %d/%d %d/%d %d/%d\n", a, a, b, b, e, e, a, a, e, e, d, d);
      }
    }
    std::fclose(out);
    return file;
  }();
  return path;
}

struct Device {
  HWND window = nullptr;
  IDirect3D9* d3d = nullptr;
  Device(int width, int height) {
    window = standin::CreateMemoryWindow(width, height);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p = ViewerPresentation();
    if (d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &ViewerState.device) !=
        D3D_OK) {
      std::abort();
    }
    ViewerState.window = window;
  }
  ~Device() {
    if (ViewerState.mesh != nullptr) ViewerState.mesh->Release();
    ViewerState.device->Release();
    d3d->Release();
    DestroyWindow(window);
    ViewerState = ViewerStateData{};
  }
};

double loaderSeconds = 0.0;
long long loaderPeak = 0;

void BM_ObjLoaderAlone(benchmark::State& state) {
  const std::string& path = GridObj();
  long long peak = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const long long before = heapNow.load();
    heapPeak = before;
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warning, error;
    if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &error, path.c_str(), nullptr, false)) std::abort();
    benchmark::DoNotOptimize(shapes.data());
    peak = std::max(peak, heapPeak.load() - before);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  loaderSeconds = seconds / static_cast<double>(state.iterations());
  loaderPeak = peak;
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
}
BENCHMARK(BM_ObjLoaderAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ObjLoadAndPasses(benchmark::State& state) {
  const std::string& path = GridObj();
  Device device(64, 64);
  long long peak = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const long long before = heapNow.load();
    heapPeak = before;
    {
      MeshFile file;
      std::string error;
      if (!LoadMeshFile(path, &file, &error)) std::abort();
      ViewerState.meshFile = &file;
      if (!LoadMesh()) std::abort();
      ViewerState.meshFile = nullptr;
    }
    peak = std::max(peak, heapPeak.load() - before);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    ViewerState.mesh->Release();
    ViewerState.mesh = nullptr;
    state.ResumeTiming();
  }
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  if (loaderSeconds > 0) state.counters["x_loader"] = seconds / static_cast<double>(state.iterations()) / loaderSeconds;
  if (loaderPeak > 0) state.counters["peak_x_loader"] = static_cast<double>(peak) / static_cast<double>(loaderPeak);
}
BENCHMARK(BM_ObjLoadAndPasses)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Frame100k(benchmark::State& state) {
  // a 317 x 317 grid bent into a bowl, so that its faces and lines spread
  // over the frame
  constexpr int kSide = 317;
  static MeshFile grid = [] {
    MeshFile g;
    g.path = g.name = "grid.obj";
    for (int r = 0; r < kSide; ++r) {
      for (int c = 0; c < kSide; ++c) {
        const float x = static_cast<float>(c) / (kSide - 1) * 2.0f - 1.0f;
        const float y = static_cast<float>(r) / (kSide - 1) * 2.0f - 1.0f;
        g.positions.insert(g.positions.end(), {x, y, 0.3f * (x * x + y * y)});
        g.uvs.insert(g.uvs.end(), {(x + 1.0f) / 2.0f, (y + 1.0f) / 2.0f});
      }
    }
    for (int r = 0; r + 1 < kSide; ++r) {
      for (int c = 0; c + 1 < kSide; ++c) {
        const uint32_t a = static_cast<uint32_t>(r * kSide + c), b = a + 1, d = a + kSide, e = d + 1;
        g.indices.insert(g.indices.end(), {a, b, e, a, e, d});
      }
    }
    return g;
  }();
  standin::SetRasterThreads(static_cast<int>(state.range(0)));
  {
    Device device(1920, 1080);
    ViewerState.meshFile = &grid;
    if (!LoadMesh()) std::abort();
    ViewerState.pitch = 0.5f;
    for (auto _ : state) Render();
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["lines"] = 3.0 * ViewerState.mesh->GetNumVertices();
  }
  standin::SetRasterThreads(0);
}
BENCHMARK(BM_Frame100k)->Arg(2)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  standin::CaptureMessageBoxes(true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
