// Lighting and colour scenes: the fixed-function per-vertex lighting with the
// light, material and ambient the frame sets (and a directional light), vertex
// colours, normals that are not unit length; the texture-stage and blend
// states the overlay draws with.
//
// Lit colours are compared within one level per channel: the two
// implementations may round the lighting sums differently. Each lit sample is
// a small quad whose four corners share a normal, drawn with flat shading, so
// a sample shows one vertex's lit colour and nothing of the interpolation.
#include <cmath>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "scenes.h"

namespace differential {

namespace {

struct LitPoint {  // D3DFVF_XYZ | D3DFVF_NORMAL [| D3DFVF_DIFFUSE]
  float x, y, z;
  float nx, ny, nz;
  DWORD colour;
};

float QuarterPi() {
  const DWORD bits = 0x3f490fdb;
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The frame's camera: the eye 20 units before the origin, pi/4, aspect 1.
void FrameCamera(IDirect3DDevice9* device) {
  D3DXMATRIX world, view, projection;
  D3DXMatrixIdentity(&world);
  const D3DXVECTOR3 eye(0.0f, 0.0f, -20.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, QuarterPi(), 1.0f, 1.0f, 500.0f);
  device->SetTransform(D3DTS_WORLD, &world);
  device->SetTransform(D3DTS_VIEW, &view);
  device->SetTransform(D3DTS_PROJECTION, &projection);
}

// The frame's material and ambient.
void FrameMaterial(IDirect3DDevice9* device) {
  D3DMATERIAL9 material{};
  material.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
  material.Ambient = {1.0f, 1.0f, 1.0f, 0.0f};
  material.Power = 100.0f;
  device->SetMaterial(&material);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetRenderState(D3DRS_AMBIENT, 0xff141414);
}

// The frame's point light.
void FrameLight(IDirect3DDevice9* device) {
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_POINT;
  light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
  light.Specular = {0.1f, 0.1f, 0.1f, 0.0f};
  light.Ambient = {0.2f, 0.2f, 0.2f, 0.0f};
  light.Position = {0.0f, 0.0f, -30.0f};
  light.Range = 100.0f;
  light.Attenuation0 = 1.0f;
  device->SetLight(0, &light);
  device->LightEnable(0, TRUE);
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
  FrameCamera(device);
  FrameLight(device);
  FrameMaterial(device);
  DrawSamples(device, Samples(Unit, NoColour), false);
}

void LitDirectional(IDirect3DDevice9* device) {
  BeginScene(device);
  FrameCamera(device);
  DirectionalLight(device);
  FrameMaterial(device);
  DrawSamples(device, Samples(Unit, NoColour), false);
}

// Vertex colours as the diffuse material (the default colour sources).
void LitVertexColours(IDirect3DDevice9* device) {
  BeginScene(device);
  FrameCamera(device);
  DirectionalLight(device);
  FrameMaterial(device);
  DrawSamples(device,
              Samples(Unit, [](int i, int j) {
                return 0xFF000000u | static_cast<DWORD>(255 - 30 * i) << 16 | static_cast<DWORD>(30 * j) << 8 | 0x80u;
              }),
              true);
}

// Normals of length 0.25 to 4, as given or normalised by the device.
void LitLongNormals(IDirect3DDevice9* device, bool normalize) {
  BeginScene(device);
  FrameCamera(device);
  DirectionalLight(device);
  FrameMaterial(device);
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
  FrameCamera(device);
  FrameLight(device);
  FrameMaterial(device);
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
  FrameCamera(device);
  FrameMaterial(device);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(withColour.size() / 12), withColour.data(),
                          4 * sizeof(float));
  device->SetFVF(D3DFVF_XYZ);
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(plain.size() / 9), plain.data(), 3 * sizeof(float));
}

// ---------------------------------------------------------------------------
// The overlay's rectangles, drawn with the overlay's states in the overlay's
// order, starting from the states the mesh and the lines leave: wireframe,
// lighting off, blending on.
void ScreenRect(IDirect3DDevice9* device, float x, float y, float width, float height, DWORD colour, bool fill) {
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  const ScreenPoint corners[4] = {{x, y, 0.0f, 1.0f, colour},
                                  {x + width, y, 0.0f, 1.0f, colour},
                                  {x + width, y + height, 0.0f, 1.0f, colour},
                                  {x, y + height, 0.0f, 1.0f, colour}};
  device->SetTexture(0, nullptr);
  device->SetFVF(kScreenPointLayout);
  if (fill) {
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, corners, sizeof(ScreenPoint));
  } else {
    device->DrawPrimitiveUP(D3DPT_LINELIST, 2, corners, sizeof(ScreenPoint));
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  }
}

void OverlayBars(IDirect3DDevice9* device) {
  BeginScene(device, 0xFF888800);
  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  for (const auto& [y, width, colour] : {std::tuple{5.0f, 50.0f, 0x33003737u}, std::tuple{30.0f, 54.0f, 0x33FF3737u}}) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    ScreenRect(device, 5.0f, y, width, 17.0f, colour, true);
    ScreenRect(device, 5.0f, y, width, 17.0f, 0x00FFFFFF, false);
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

}  // namespace

void AddLightingScenes(std::vector<Scene>* scenes) {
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
