// What the overlay's text costs per frame on an 800x600 device: the seven
// status lines, the triangle count and the frame rate (about 100
// characters), beside a Clear of the same device as the yardstick. Making a
// font (face lookup and every glyph rendered) is timed too: it happens once.
#include <benchmark/benchmark.h>

#include <cstring>

#include <d3dx9.h>
#include <standin/device_testing.h>
#include <standin/window_testing.h>

#include "presentation.h"

namespace {

struct Device {
  Device() {
    window = standin::CreateMemoryWindow(800, 600);
    direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    // the device the viewer draws its overlay on
    D3DPRESENT_PARAMETERS params = ViewerPresentation();
    if (direct3d) {
      direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                             D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &device);
    }
  }
  ~Device() {
    if (device) device->Release();
    if (direct3d) direct3d->Release();
  }
  HWND window = nullptr;
  IDirect3D9* direct3d = nullptr;
  IDirect3DDevice9* device = nullptr;
};

ID3DXFont* OverlayFont(IDirect3DDevice9* device) {
  ID3DXFont* font = nullptr;
  D3DXCreateFontA(device, 15, 0, FW_NORMAL, 1, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                  DEFAULT_QUALITY, FIXED_PITCH, "Arial", &font);
  return font;
}

size_t Text(ID3DXFont* font, const char* text, LONG x, LONG y, D3DCOLOR color) {
  RECT rect{x, y, x + 800, y + 800};
  benchmark::DoNotOptimize(font->DrawTextA(nullptr, text, -1, &rect, 0, color));
  return std::strlen(text);
}

void BM_Clear800x600(benchmark::State& state) {
  Device d;
  if (!d.device) return state.SkipWithError("no device");
  for (auto _ : state) {
    d.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // a clear is drawn when the target is read or presented
    d.device->Present(nullptr, nullptr, nullptr, nullptr);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Clear800x600);

// The overlay's texts as a frame with the starting view state draws them.
void BM_OverlayText(benchmark::State& state) {
  Device d;
  if (!d.device) return state.SkipWithError("no device");
  ID3DXFont* status = OverlayFont(d.device);
  ID3DXFont* triangles = OverlayFont(d.device);
  ID3DXFont* rate = OverlayFont(d.device);
  if (!status || !triangles || !rate) return state.SkipWithError("no font");
  d.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  const LONG R = 800, B = 600;
  size_t characters = 0;
  for (auto _ : state) {
    characters += Text(status, "X-Rot:0.00  Y-Rot:90.00", 10, B - 20, 0xFFBBBBFF);
    characters += Text(status, "Z-Zoom:-20.00", 10, B - 40, 0xFFBBBBFF);
    characters += Text(status, "Compiled: Jan 01 2025", R - 150, B - 20, 0xFFBBBBFF);
    characters += Text(status, "Build: 0.0.01a", R - 150, B - 40, 0xFFBBBBFF);
    characters += Text(status, "Normals", 10, B - 60, 0xFF00FF00);
    characters += Text(status, "Tangents", 10, B - 80, 0xFFFF0000);
    characters += Text(status, "Binormals", 10, B - 100, 0xFF0000FF);
    characters += Text(triangles, "tris : 450", 10, 24, 0xFFFFFFFF);
    characters += Text(rate, "fps : 60", 10, 6, 0xFFFFFFFF);
    benchmark::ClobberMemory();
  }
  state.counters["chars"] = benchmark::Counter(static_cast<double>(characters),
                                               benchmark::Counter::kIsRate);
  rate->Release();
  triangles->Release();
  status->Release();
}
BENCHMARK(BM_OverlayText);

// Making one font while an equal one lives, as the overlay's second and
// third fonts are made: they share the first one's face and glyphs.
void BM_CreateFont(benchmark::State& state) {
  Device d;
  if (!d.device) return state.SkipWithError("no device");
  ID3DXFont* keeper = OverlayFont(d.device);
  if (!keeper) return state.SkipWithError("no font");
  for (auto _ : state) {
    ID3DXFont* font = OverlayFont(d.device);
    benchmark::DoNotOptimize(font);
    if (font) font->Release();
  }
  keeper->Release();
}
BENCHMARK(BM_CreateFont)->Unit(benchmark::kMicrosecond);

// Making a font of another size while one lives: the face is looked up and
// every glyph rendered, with fontconfig's setup already read.
void BM_CreateOtherFont(benchmark::State& state) {
  Device d;
  if (!d.device) return state.SkipWithError("no device");
  ID3DXFont* keeper = OverlayFont(d.device);
  if (!keeper) return state.SkipWithError("no font");
  for (auto _ : state) {
    ID3DXFont* font = nullptr;
    D3DXCreateFontA(d.device, 16, 0, FW_NORMAL, 1, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS, DEFAULT_QUALITY,
                    FIXED_PITCH, "Arial", &font);
    benchmark::DoNotOptimize(font);
    if (font) font->Release();
  }
  keeper->Release();
}
BENCHMARK(BM_CreateOtherFont)->Unit(benchmark::kMicrosecond);

// The first font of the process: fontconfig's setup is read and dropped
// again with the last font.
void BM_CreateFirstFont(benchmark::State& state) {
  Device d;
  if (!d.device) return state.SkipWithError("no device");
  for (auto _ : state) {
    ID3DXFont* font = OverlayFont(d.device);
    benchmark::DoNotOptimize(font);
    if (font) font->Release();
  }
}
BENCHMARK(BM_CreateFirstFont)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
