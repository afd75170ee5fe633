// The scene program: draws the differential scenes on whatever Direct3D 9 it
// is linked with and prints what each drew, for compare.cpp to set side by
// side with another implementation's print.
//
//   differential_scenes --list       the scene names, one a line
//   differential_scenes [NAME...]    draws the named scenes (all without names)
//
// Each scene is framed by "scene NAME" and "end NAME", flushed at once, so
// that a scene that crashes or hangs is known by name from what was printed
// before it. In between come "pixels W H TOLERANCE" and H rows of W
// RRGGBB values, or "value KEY<tab>TEXT" lines. A scene whose device cannot be
// made prints "error TEXT". Exit code: 0 when every scene ran, 1 otherwise.
//
// DIFFERENTIAL_FAULT=crash:NAME or hang:NAME makes that scene abort or never
// end, so that the runner's handling of a broken scene can be tested.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plain_window.h"
#include "presentation.h"
#include "scenes.h"

namespace differential {

void Report::Pixels(int tolerance) {
  device_->EndScene();
  std::vector<DWORD> pixels;
  int width = 0, height = 0;
  if (!ReadTarget(device_, &pixels, &width, &height)) {
    std::printf("error the target could not be read back\n");
    return;
  }
  std::printf("pixels %d %d %d\n", width, height, tolerance);
  std::string row;
  for (int y = 0; y < height; ++y) {
    row.clear();
    for (int x = 0; x < width; ++x) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%06lx", static_cast<unsigned long>(pixels[y * width + x] & 0xFFFFFF));
      row += hex;
    }
    std::printf("%s\n", row.c_str());
  }
}

void Report::Value(const std::string& key, const std::string& value) {
  std::printf("value %s\t%s\n", key.c_str(), value.c_str());
}

void BeginScene(IDirect3DDevice9* device, D3DCOLOR background) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0);
  device->BeginScene();
}

void DrawScreen(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, const std::vector<ScreenPoint>& points) {
  UINT count = 0;
  switch (type) {
    case D3DPT_POINTLIST: count = static_cast<UINT>(points.size()); break;
    case D3DPT_LINELIST: count = static_cast<UINT>(points.size() / 2); break;
    case D3DPT_LINESTRIP: count = static_cast<UINT>(points.size() - 1); break;
    case D3DPT_TRIANGLELIST: count = static_cast<UINT>(points.size() / 3); break;
    default: count = static_cast<UINT>(points.size() - 2); break;  // strips and fans
  }
  device->SetFVF(kScreenPointLayout);
  device->DrawPrimitiveUP(type, count, points.data(), sizeof(ScreenPoint));
}

}  // namespace differential

namespace {

// The fault DIFFERENTIAL_FAULT asks for, if it names this scene.
void InjectFault(const std::string& scene) {
  const char* fault = std::getenv("DIFFERENTIAL_FAULT");
  if (fault == nullptr) return;
  const std::string asked(fault);
  if (asked == "crash:" + scene) std::abort();
  if (asked == "hang:" + scene) {
    for (;;) std::fflush(stdout);  // a busy wait the runner must kill
  }
}

// A device of its own for each scene, so every scene starts from the
// device's default states.
IDirect3DDevice9* MakeDevice(IDirect3D9* direct3d, HWND window, const differential::Scene& scene) {
  // the viewer's presentation, with a back buffer of the scene's size
  D3DPRESENT_PARAMETERS presentation = ViewerPresentation();
  presentation.BackBufferWidth = static_cast<UINT>(scene.width);
  presentation.BackBufferHeight = static_cast<UINT>(scene.height);
  IDirect3DDevice9* device = nullptr;
  if (direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                             &presentation, &device) != D3D_OK) {
    return nullptr;
  }
  return device;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<differential::Scene> scenes;
  differential::AddRasterScenes(&scenes);
  differential::AddLightingScenes(&scenes);
  differential::AddTextScenes(&scenes);

  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (const differential::Scene& scene : scenes) std::printf("%s\n", scene.name.c_str());
    return 0;
  }
  std::vector<const differential::Scene*> chosen;
  for (int i = 1; i < argc; ++i) {
    const differential::Scene* found = nullptr;
    for (const differential::Scene& scene : scenes) {
      if (scene.name == argv[i]) found = &scene;
    }
    if (found == nullptr) {
      std::fprintf(stderr, "no scene named %s\n", argv[i]);
      return 2;
    }
    chosen.push_back(found);
  }
  if (chosen.empty()) {
    for (const differential::Scene& scene : scenes) chosen.push_back(&scene);
  }

  HWND window = plain_window::Make("differential scenes", WS_OVERLAPPEDWINDOW, 0, 0, 160, 160);
  IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (window == nullptr || direct3d == nullptr) {
    std::printf("error no window or no Direct3D\n");
    return 1;
  }

  int failed = 0;
  for (const differential::Scene* scene : chosen) {
    std::printf("scene %s\n", scene->name.c_str());
    std::fflush(stdout);
    InjectFault(scene->name);
    IDirect3DDevice9* device = MakeDevice(direct3d, window, *scene);
    if (device == nullptr) {
      std::printf("error the device could not be made\n");
      ++failed;
    } else {
      differential::Report report(device);
      scene->draw(device, report);
      device->Release();
    }
    std::printf("end %s\n", scene->name.c_str());
    std::fflush(stdout);
  }
  direct3d->Release();
  DestroyWindow(window);
  return failed == 0 ? 0 : 1;
}
