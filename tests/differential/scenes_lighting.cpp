// Lighting and colour scenes: the fixed-function per-vertex lighting with the
// light, material and ambient the frame sets (its own setup calls; and a
// directional light), vertex
// colours, normals that are not unit length; the texture-stage and blend
// states the overlay draws with.
//
// Lit colours are compared within one level per channel: the two
// implementations may round the lighting sums differently. Each lit sample is
// a small quad whose four corners share a normal, drawn with flat shading, so
// a sample shows one vertex's lit colour and nothing of the interpolation.
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "draw.h"
#include "scenes.h"

namespace differential {

namespace {

struct LitPoint {  // D3DFVF_XYZ | D3DFVF_NORMAL [| D3DFVF_DIFFUSE]
  float x, y, z;
  float nx, ny, nz;
  DWORD colour;
};

// The frame's own camera, light, material and ambient: the viewer's setup
// calls, on this scene's device.
void FrameSetup(IDirect3DDevice9* device, bool light) {
  ViewerState.device = device;
  SetupCamera();
  if (light) SetupLight();
  SetupMaterial();
  D3DXMATRIX world;
  D3DXMatrixIdentity(&world);
  device->SetTransform(D3DTS_WORLD, &world);
  ViewerState.device = nullptr;
}

void DirectionalLight(IDirect3DDevice9* device) {
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {0.9f, 0.8f, 0.7f, 0.0f};
  light.Ambient = {0.1f, 0.05f, 0.0f, 0.0f};
  light.Direction = {0.3f, -0.4f, 1.0f};
  device->SetLight(0, &light);
  device->LightEnable(0, TRUE);
}

// An 8 x 8 grid of samples across the view; sample (i, j) has the normal
// (i - 3.5, 3.5 - j, -3) / 3, scaled by `scale(j)` (rows 6 and 7 face
// away from the eye), and the colour `colour(i, j)`.
template <typename Scale, typename Colour>
std::vector<LitPoint> Samples(Scale scale, Colour colour) {
  std::vector<LitPoint> points;
  for (int j = 0; j < 8; ++j) {
    for (int i = 0; i < 8; ++i) {
      const float cx = -7.0f + 2.0f * static_cast<float>(i), cy = 7.0f - 2.0f * static_cast<float>(j);
      float nx = (static_cast<float>(i) - 3.5f) / 3.0f, ny = (3.5f - static_cast<float>(j)) / 3.0f;
      float nz = j < 6 ? -1.0f : 0.5f;
      const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
      const float s = scale(j) / length;
      nx *= s, ny *= s, nz *= s;
      const DWORD c = colour(i, j);
      const float h = 0.7f;
      const LitPoint corners[4] = {{cx - h, cy + h, 0.0f, nx, ny, nz, c},
                                   {cx + h, cy + h, 0.0f, nx, ny, nz, c},
                                   {cx + h, cy - h, 0.0f, nx, ny, nz, c},
                                   {cx - h, cy - h, 0.0f, nx, ny, nz, c}};
      for (int k : {0, 1, 2, 0, 2, 3}) points.push_back(corners[k]);
    }
  }
  return points;
}

float Unit(int) { return 1.0f; }
DWORD NoColour(int, int) { return 0; }

void DrawSamples(IDirect3DDevice9* device, const std::vector<LitPoint>& points, bool withColour) {
  device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  if (withColour) {
    device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(points.size() / 3), points.data(),
                            sizeof(LitPoint));
  } else {
    // the same records, read without their colour
    std::vector<float> plain;
    for (const LitPoint& p : points) plain.insert(plain.end(), {p.x, p.y, p.z, p.nx, p.ny, p.nz});
    device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(points.size() / 3), plain.data(),
                            6 * sizeof(float));
  }
}

void LitFrame(IDirect3DDevice9* device) {
  BeginScene(device);
  FrameSetup(device, true);
  DrawSamples(device, Samples(Unit, NoColour), false);
}

void LitDirectional(IDirect3DDevice9* device) {
  BeginScene(device);
  FrameSetup(device, true);  // the frame's ambient, then light 0 made directional
  DirectionalLight(device);
  DrawSamples(device, Samples(Unit, NoColour), false);
}

// Vertex colours as the diffuse material (the default colour sources).
void LitVertexColours(IDirect3DDevice9* device) {
  BeginScene(device);
  FrameSetup(device, true);  // the frame's ambient, then light 0 made directional
  DirectionalLight(device);
  DrawSamples(device,
              Samples(Unit, [](int i, int j) {
                return 0xFF000000u | static_cast<DWORD>(255 - 30 * i) << 16 | static_cast<DWORD>(30 * j) << 8 | 0x80u;
              }),
              true);
}

// Normals of length 0.25 to 4, as given or normalised by the device.
void LitLongNormals(IDirect3DDevice9* device, bool normalize) {
  BeginScene(device);
  FrameSetup(device, true);  // the frame's ambient, then light 0 made directional
  DirectionalLight(device);
  device->SetRenderState(D3DRS_NORMALIZENORMALS, normalize ? TRUE : FALSE);
  constexpr float kScales[8] = {0.25f, 0.5f, 0.75f, 1.5f, 2.0f, 4.0f, 0.5f, 3.0f};
  DrawSamples(device, Samples([&](int j) { return kScales[j]; }, NoColour), false);
}

// The frame's light over a curved patch, Gouraud shaded as the sphere is.
void LitGouraud(IDirect3DDevice9* device) {
  std::vector<LitPoint> grid;
  constexpr int kN = 9;
  for (int j = 0; j < kN; ++j) {
    for (int i = 0; i < kN; ++i) {
      const float x = -6.0f + 1.5f * static_cast<float>(i), y = 6.0f - 1.5f * static_cast<float>(j);
      const float z = -std::sqrt(81.0f - x * x - y * y * 0.5f) + 9.0f;
      float nx = x / 9.0f, ny = y / 9.0f, nz = z / 9.0f - 1.0f;
      const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
      grid.push_back({x, y, z, nx / length, ny / length, nz / length, 0});
    }
  }
  std::vector<float> plain;
  for (int j = 0; j + 1 < kN; ++j) {
    for (int i = 0; i + 1 < kN; ++i) {
      const int a = j * kN + i, b = a + 1, c = a + kN + 1, d = a + kN;
      for (int k : {a, b, c, a, c, d}) {
        const LitPoint& p = grid[k];
        plain.insert(plain.end(), {p.x, p.y, p.z, p.nx, p.ny, p.nz});
      }
    }
  }
  BeginScene(device);
  FrameSetup(device, true);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(plain.size() / 18), plain.data(), 6 * sizeof(float));
}

// Lighting off: the vertex colour as it is, or opaque white without one.
void Unlit(IDirect3DDevice9* device) {
  std::vector<LitPoint> coloured = Samples(Unit, [](int i, int j) {
    return static_cast<DWORD>(i * 32) << 24 | static_cast<DWORD>(i * 36) << 16 | static_cast<DWORD>(j * 36) << 8 |
           static_cast<DWORD>(255 - 20 * (i + j));
  });
  std::vector<float> plain, withColour;
  for (size_t k = 0; k < coloured.size(); ++k) {
    const LitPoint& p = coloured[k];
    if (k < coloured.size() / 2) {
      withColour.insert(withColour.end(), {p.x, p.y, p.z});
      float colour;
      std::memcpy(&colour, &p.colour, sizeof colour);
      withColour.push_back(colour);
    } else {
      plain.insert(plain.end(), {p.x, p.y, p.z});
    }
  }
  BeginScene(device);
  FrameSetup(device, false);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(withColour.size() / 12), withColour.data(),
                          4 * sizeof(float));
  device->SetFVF(D3DFVF_XYZ);
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(plain.size() / 9), plain.data(), 3 * sizeof(float));
}

// ---------------------------------------------------------------------------
// The overlay's rectangles, drawn by the overlay's own calls after the states
// the frame-rate bar sets, starting from what the mesh and the lines leave:
// wireframe, lighting off, blending on.
void OverlayBars(IDirect3DDevice9* device) {
  BeginScene(device, 0xFF888800);
  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  for (const auto& [y, width, colour] : {std::tuple{5.0f, 50.0f, 0x33003737u}, std::tuple{30.0f, 54.0f, 0x33FF3737u}}) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    FillScreenRect(device, 5.0f, y, width, 17.0f, colour);
    DrawScreenRect(device, 5.0f, y, width, 17.0f, 0x00FFFFFF);
  }
}

// Frame-vector lines as the viewer draws them (its DrawLine), under the
// frame's camera and a turned world; also with LASTPIXEL off, where Wine's
// lines and the platform's agree.
void FrameVectorLines(IDirect3DDevice9* device, bool lastPixel) {
  BeginScene(device);
  FrameSetup(device, true);
  device->SetRenderState(D3DRS_LASTPIXEL, lastPixel ? TRUE : FALSE);
  D3DXMATRIX world;
  D3DXMatrixRotationYawPitchRoll(&world, 0.3f, 90.0f, 0.0f);
  device->SetTransform(D3DTS_WORLD, &world);
  constexpr D3DCOLOR kColours[3] = {0xff00ff00, 0xffff0000, 0xff0000ff};
  for (int i = 0; i < 24; ++i) {
    const float a = 0.37f * static_cast<float>(i), r = 2.0f + 0.25f * static_cast<float>(i % 7);
    const D3DXVECTOR3 start(r * 0.9f - 4.0f + 0.3f * static_cast<float>(i % 5), a - 4.0f, 0.2f * static_cast<float>(i % 3));
    const D3DXVECTOR3 end = start + D3DXVECTOR3(0.6f - 0.05f * static_cast<float>(i), 0.7f, 0.4f);
    DrawLine(device, start, end, kColours[i % 3]);
  }
}

std::vector<ScreenPoint> AlphaTriangles() {
  constexpr DWORD kAlphas[5] = {0x00, 0x40, 0x80, 0xC0, 0xFF};
  std::vector<ScreenPoint> points;
  for (int k = 0; k < 5; ++k) {
    const float x = 2.0f + 12.0f * static_cast<float>(k);
    const DWORD colour = kAlphas[k] << 24 | 0xF0A010u;
    for (const auto& [px, py] : {std::pair{x, 4.0f}, std::pair{x + 11.0f, 4.0f}, std::pair{x, 60.0f}}) {
      points.push_back({px, py, 0.0f, 1.0f, colour});
    }
  }
  return points;
}

// The device's default stage 0 (texture times diffuse) with no texture.
void DefaultStage(IDirect3DDevice9* device) {
  BeginScene(device, 0xFF204080);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  DrawScreen(device, D3DPT_TRIANGLELIST, AlphaTriangles());
}

void BlendSourceAlpha(IDirect3DDevice9* device) {
  BeginScene(device, 0xFF204080);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  DrawScreen(device, D3DPT_TRIANGLELIST, AlphaTriangles());
}

// Nine lights enabled one after the other: what enabling the ninth
// returns, and whether it then counts as enabled.
void NinthLight(IDirect3DDevice9* device, Report& report) {
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {0.1f, 0.1f, 0.1f, 0.0f};
  light.Direction = {0.0f, 0.0f, 1.0f};
  HRESULT ninth = D3D_OK;
  for (DWORD index = 0; index < 9; ++index) {
    device->SetLight(index, &light);
    const HRESULT result = device->LightEnable(index, TRUE);
    if (index < 8 && result != D3D_OK) report.Value("light " + std::to_string(index), "refused");
    if (index == 8) ninth = result;
  }
  report.Value("ninth LightEnable", ninth == D3D_OK ? "D3D_OK" : ninth == D3DERR_INVALIDCALL ? "D3DERR_INVALIDCALL" : "another failure");
  BOOL enabled = FALSE;
  device->GetLightEnable(8, &enabled);
  report.Value("ninth enabled", enabled ? "yes" : "no");
}

}  // namespace

void AddLightingScenes(std::vector<Scene>* scenes) {
  scenes->push_back({"light.ninth-enabled", NinthLight});
  const std::pair<const char*, void (*)(IDirect3DDevice9*)> lit[] = {
      {"light.frame-point", LitFrame},
      {"light.directional", LitDirectional},
      {"light.vertex-colours", LitVertexColours},
      {"light.long-normals", [](IDirect3DDevice9* d) { LitLongNormals(d, false); }},
      {"light.long-normals.normalized", [](IDirect3DDevice9* d) { LitLongNormals(d, true); }},
      {"light.gouraud", LitGouraud},
      {"blend.source-alpha", BlendSourceAlpha},
  };
  for (const auto& [name, draw] : lit) {
    scenes->push_back({name, [draw](IDirect3DDevice9* d, Report& r) {
                         draw(d);
                         r.Pixels(1);
                       }});
  }
  const std::pair<const char*, void (*)(IDirect3DDevice9*)> exact[] = {
      {"light.off", Unlit},
      {"overlay.bars", OverlayBars},
      {"line.frame-vectors", [](IDirect3DDevice9* d) { FrameVectorLines(d, true); }},
      {"line.frame-vectors.last-off", [](IDirect3DDevice9* d) { FrameVectorLines(d, false); }},
      {"stage.default", DefaultStage},
  };
  for (const auto& [name, draw] : exact) {
    scenes->push_back({name, [draw](IDirect3DDevice9* d, Report& r) {
                         draw(d);
                         r.Pixels();
                       }});
  }
}

}  // namespace differential
