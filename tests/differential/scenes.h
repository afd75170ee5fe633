// The differential suite's scenes: small drawings made through the platform's
// own calls (windows.h, d3d9.h, d3dx9.h) only, so that one source builds both
// over the stand-in and for Windows. Each scene draws into a fresh device and
// reports what it drew: the target's pixels, or named values (fonts).
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

#include <functional>
#include <string>
#include <vector>

namespace differential {

// Scenes draw into a back buffer of this size unless they ask for another.
constexpr int kTargetWidth = 64;
constexpr int kTargetHeight = 64;

// What a scene hands its results to; main.cpp prints them.
class Report {
 public:
  explicit Report(IDirect3DDevice9* device) : device_(device) {}
  // Ends the scene (EndScene) and reports the target's pixels. `tolerance`
  // is the difference per channel the comparison accepts (lit colours: 1).
  void Pixels(int tolerance = 0);
  void Value(const std::string& key, const std::string& value);

 private:
  IDirect3DDevice9* device_;
};

struct Scene {
  std::string name;
  std::function<void(IDirect3DDevice9* device, Report& report)> draw;
  int width = kTargetWidth, height = kTargetHeight;  // the back buffer's
};

void AddRasterScenes(std::vector<Scene>* scenes);
void AddLightingScenes(std::vector<Scene>* scenes);
void AddTextScenes(std::vector<Scene>* scenes);

// The target read back as X8R8G8B8 (the X byte ignored), top row first;
// false when the device would not give it. The one call that differs between
// the real platform (readback_d3d9.cpp) and the stand-in
// (readback_standin.cpp).
bool ReadTarget(IDirect3DDevice9* device, std::vector<DWORD>* pixels, int* width, int* height);

// ---------------------------------------------------------------------------
// Shared by the scene files
struct ScreenPoint {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE
  float x, y, z, rhw;
  DWORD colour;
};
constexpr DWORD kScreenPointLayout = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// Clears colour and depth and begins the scene.
void BeginScene(IDirect3DDevice9* device, D3DCOLOR background = 0xFF000000);
void DrawScreen(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, const std::vector<ScreenPoint>& points);

}  // namespace differential
