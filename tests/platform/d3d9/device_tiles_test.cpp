// The raster drawn tile by tile on several threads makes the picture one
// thread makes over one tile the size of the target, bit for bit: for every
// thread count and tile size, every state (depth functions, writes, blends,
// flat shading, fill modes), viewports, clears of rectangles and frames read
// in the middle. CI also runs this under ThreadSanitizer.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <d3d9.h>
#include <d3dx9.h>
#include <standin/device_testing.h>
#include <standin/testing.h>
#include <standin/window_testing.h>

#include "presentation.h"

namespace {

constexpr int kWidth = 203;
constexpr int kHeight = 97;
constexpr int kWholeTarget = 8192;  // a tile larger than any target: one tile

struct Vertex {
  float x, y, z, rhw;
  D3DCOLOR color;
};
constexpr DWORD kLayout = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// The states a frame draws with, each a render state and its values.
struct StateChoice {
  D3DRENDERSTATETYPE state;
  std::vector<DWORD> values;
};
const std::vector<StateChoice>& StateChoices() {
  static const std::vector<StateChoice> choices = {
      {D3DRS_ZENABLE, {D3DZB_TRUE, D3DZB_TRUE, D3DZB_FALSE}},
      {D3DRS_ZWRITEENABLE, {TRUE, TRUE, FALSE}},
      {D3DRS_ZFUNC, {D3DCMP_LESSEQUAL, D3DCMP_LESSEQUAL, D3DCMP_LESS, D3DCMP_GREATER, D3DCMP_ALWAYS,
                     D3DCMP_NOTEQUAL}},
      {D3DRS_ALPHABLENDENABLE, {FALSE, FALSE, TRUE}},
      {D3DRS_SRCBLEND, {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR}},
      {D3DRS_DESTBLEND, {D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, D3DBLEND_SRCCOLOR}},
      {D3DRS_SHADEMODE, {D3DSHADE_GOURAUD, D3DSHADE_FLAT}},
      {D3DRS_FILLMODE, {D3DFILL_SOLID, D3DFILL_SOLID, D3DFILL_WIREFRAME, D3DFILL_POINT}},
      {D3DRS_CULLMODE, {D3DCULL_NONE}},
  };
  return choices;
}

// A random frame on a device, the same for the same seed: triangles of every
// size (slivers, ones far past the target's sides, ones of a pixel), lines,
// points, state changes, viewports and clears, text among them (clipped to
// its rectangle or not), with the frame read back in the middle now and then. Returns what the device shows at the end.
std::vector<uint32_t> DrawFrame(IDirect3DDevice9* device, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> x(-40.0f, kWidth + 40.0f), y(-40.0f, kHeight + 40.0f);
  std::uniform_real_distribution<float> depth(0.0f, 1.0f), near(-6.0f, 6.0f);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  ID3DXFont* font = nullptr;
  EXPECT_EQ(D3DXCreateFontA(device, 9 + static_cast<INT>(seed % 12), 0, FW_NORMAL, 1, FALSE, ANSI_CHARSET,
                            OUT_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Arial", &font),
            D3D_OK);
  device->SetFVF(kLayout);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
  device->BeginScene();
  for (int batch = 0; batch < 60; ++batch) {
    for (const StateChoice& choice : StateChoices()) {
      if (pick(3) == 0) device->SetRenderState(choice.state, choice.values[pick(choice.values.size())]);
    }
    if (pick(8) == 0) {
      const DWORD left = static_cast<DWORD>(pick(kWidth / 2)), top = static_cast<DWORD>(pick(kHeight / 2));
      D3DVIEWPORT9 viewport{left, top, static_cast<DWORD>(1 + pick(kWidth - left)),
                            static_cast<DWORD>(1 + pick(kHeight - top)), 0.0f, 1.0f};
      if (pick(2) == 0) viewport = {0, 0, kWidth, kHeight, 0.0f, 1.0f};
      device->SetViewport(&viewport);
    }
    std::vector<Vertex> v(3 * 8);
    for (size_t i = 0; i < v.size(); ++i) {
      v[i] = {x(random), y(random), depth(random), 1.0f, static_cast<D3DCOLOR>(random())};
      // small triangles and slivers around the first corner
      if (i % 3 != 0 && pick(2) == 0) v[i].x = v[i - i % 3].x + near(random), v[i].y = v[i - i % 3].y + near(random);
    }
    const D3DPRIMITIVETYPE types[] = {D3DPT_TRIANGLELIST, D3DPT_TRIANGLESTRIP, D3DPT_LINELIST, D3DPT_LINESTRIP,
                                      D3DPT_POINTLIST};
    const D3DPRIMITIVETYPE type = types[pick(5)];
    const UINT count = type == D3DPT_TRIANGLELIST ? 8 : type == D3DPT_LINELIST ? 12 : type == D3DPT_POINTLIST ? 24 : 20;
    device->DrawPrimitiveUP(type, count, v.data(), sizeof(Vertex));
    if (pick(12) == 0) {
      const D3DRECT rects[2] = {{static_cast<LONG>(pick(kWidth)), static_cast<LONG>(pick(kHeight)),
                                 static_cast<LONG>(pick(kWidth + 9)), static_cast<LONG>(pick(kHeight + 9))},
                                {-4, -4, static_cast<LONG>(pick(kWidth)), static_cast<LONG>(pick(kHeight))}};
      device->Clear(2, rects, pick(2) ? D3DCLEAR_TARGET : D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER,
                    static_cast<D3DCOLOR>(random()), 0.5f, 0);
    }
    if (font && pick(4) == 0) {
      RECT rect{static_cast<LONG>(x(random)), static_cast<LONG>(y(random)), 0, 0};
      rect.right = rect.left + static_cast<LONG>(pick(kWidth)), rect.bottom = rect.top + static_cast<LONG>(pick(kHeight));
      font->DrawTextA(nullptr, "Tangent frames\nWg@8 {|}", -1, &rect, pick(3) == 0 ? DT_NOCLIP : 0,
                      static_cast<D3DCOLOR>(random()));
    }
    if (pick(15) == 0) standin::ReadBackBuffer(device);  // the frame so far, drawn early
  }
  device->EndScene();
  if (font) font->Release();
  return standin::ReadBackBuffer(device).pixels;
}

// A frame of more draws than the device's list holds at once (200,000
// lines, one draw each, and triangles among them), so that its first parts
// are drawn on the workers while the next are recorded: lines of every
// direction and length, shallow ones crossing many tiles, under states that
// change now and then, read back in the middle once.
std::vector<uint32_t> DrawLongFrame(IDirect3DDevice9* device, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> x(-20.0f, kWidth + 20.0f), y(-20.0f, kHeight + 20.0f);
  std::uniform_real_distribution<float> depth(0.0f, 1.0f);
  device->SetFVF(kLayout);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
  device->BeginScene();
  for (int i = 0; i < 200000; ++i) {
    if (i % 5000 == 0) {
      device->SetRenderState(D3DRS_ZFUNC, random() % 4 == 0 ? D3DCMP_GREATER : D3DCMP_LESSEQUAL);
      device->SetRenderState(D3DRS_ALPHABLENDENABLE, random() % 5 == 0);
    }
    if (i % 500 == 0) {
      Vertex t[3];
      for (Vertex& c : t) c = {x(random), y(random), depth(random), 1.0f, static_cast<D3DCOLOR>(random())};
      device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, t, sizeof(Vertex));
    }
    const D3DCOLOR colour = static_cast<D3DCOLOR>(random());
    Vertex ends[2] = {{x(random), y(random), depth(random), 1.0f, colour},
                      {x(random), y(random), depth(random), 1.0f, random() % 3 == 0 ? colour : static_cast<D3DCOLOR>(random())}};
    device->DrawPrimitiveUP(D3DPT_LINELIST, 1, ends, sizeof(Vertex));
    if (i == 20000) standin::ReadBackBuffer(device);
  }
  device->EndScene();
  return standin::ReadBackBuffer(device).pixels;
}

// A frame of one-line draws of positions the device transforms, long runs
// of them under one state, so that the device takes them over as they are
// and sets them up on its threads: through a perspective camera, ends behind
// the eye, past the guard band and not finite among them (clipped or
// dropped), under world transforms, viewports, flat shading, specular
// colours, layouts without a colour, a squaring colour stage, LASTPIXEL,
// depth functions and blending that change now and then, triangles among
// them, read back in the middle once; more lines than a part of the list
// holds.
std::vector<uint32_t> DrawTransformedLineFrame(IDirect3DDevice9* device, unsigned seed) {
  struct Coloured {
    float x, y, z;
    D3DCOLOR diffuse, specular;
  };
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> position(-3.0f, 3.0f), shift(-0.6f, 0.6f);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  D3DXMATRIX view, projection, world;
  const D3DXVECTOR3 eye(0.0f, 0.5f, -4.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, 0.9f, static_cast<float>(kWidth) / kHeight, 0.5f, 9.0f);
  device->SetTransform(D3DTS_VIEW, &view);
  device->SetTransform(D3DTS_PROJECTION, &projection);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
  device->BeginScene();
  constexpr DWORD kLayouts[] = {D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DFVF_XYZ,
                                D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR};
  for (int i = 0; i < 150000; ++i) {
    if (i % 2500 == 0) {
      device->SetFVF(kLayouts[pick(4)]);
      D3DXMatrixRotationYawPitchRoll(&world, shift(random), shift(random), shift(random));
      device->SetTransform(D3DTS_WORLD, &world);
      device->SetRenderState(D3DRS_SHADEMODE, pick(3) == 0 ? D3DSHADE_FLAT : D3DSHADE_GOURAUD);
      device->SetRenderState(D3DRS_SPECULARENABLE, pick(2) == 0);
      device->SetRenderState(D3DRS_LASTPIXEL, pick(3) != 0);
      device->SetRenderState(D3DRS_ZFUNC, pick(4) == 0 ? D3DCMP_GREATER : D3DCMP_LESSEQUAL);
      device->SetRenderState(D3DRS_ALPHABLENDENABLE, pick(4) == 0);
      device->SetTextureStageState(0, D3DTSS_COLOROP, pick(4) == 0 ? D3DTOP_MODULATE : D3DTOP_SELECTARG1);
      device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
      device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
      if (pick(3) == 0) {
        const DWORD left = static_cast<DWORD>(pick(kWidth / 2)), top = static_cast<DWORD>(pick(kHeight / 2));
        const D3DVIEWPORT9 viewport{left, top, static_cast<DWORD>(1 + pick(kWidth - left)),
                                    static_cast<DWORD>(1 + pick(kHeight - top)), 0.0f, 1.0f};
        device->SetViewport(&viewport);
      } else {
        const D3DVIEWPORT9 viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f};
        device->SetViewport(&viewport);
      }
    }
    if (i % 700 == 0) {
      const DWORD layout = [&] {
        DWORD f = 0;
        device->GetFVF(&f);
        return f;
      }();
      Coloured t[3];
      for (Coloured& c : t) {
        c = {position(random), position(random), position(random), static_cast<D3DCOLOR>(random()),
             static_cast<D3DCOLOR>(random())};
      }
      device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, t, sizeof(Coloured));
      device->SetFVF(layout);
    }
    Coloured ends[2];
    ends[0] = {position(random), position(random), position(random), static_cast<D3DCOLOR>(random()),
               static_cast<D3DCOLOR>(random())};
    ends[1] = ends[0];
    // mostly short, as a frame vector is; now and then across the view,
    // behind the eye, far past the sides, or not finite
    const size_t kind = pick(40);
    const float reach = kind == 0 ? 6.0f : 0.4f;
    ends[1].x += reach * shift(random), ends[1].y += reach * shift(random), ends[1].z += reach * shift(random);
    if (kind == 1) ends[1].z = -4.5f - position(random);
    if (kind == 2) ends[1].x = 3.0e4f * position(random);
    if (kind == 3 && pick(50) == 0) ends[1].y = std::numeric_limits<float>::quiet_NaN();
    ends[1].diffuse = static_cast<D3DCOLOR>(random()), ends[1].specular = static_cast<D3DCOLOR>(random());
    device->DrawPrimitiveUP(D3DPT_LINELIST, 1, ends, sizeof(Coloured));
    if (i == 30000) standin::ReadBackBuffer(device);
  }
  device->EndScene();
  return standin::ReadBackBuffer(device).pixels;
}

// A frame of draws of many vertices each (more than one job's share of
// vertices and triangles, which the device then processes, and culls, on
// its threads): lit triangles with normals under a light with specular
// highlights, crossing the near plane, culled one way and the other and not
// at all, a line list and an indexed strip among them.
std::vector<uint32_t> DrawManyVertexFrame(IDirect3DDevice9* device, unsigned seed) {
  struct Lit {
    float x, y, z, nx, ny, nz;
    D3DCOLOR diffuse;
  };
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> position(-3.0f, 3.0f), normal(-1.0f, 1.0f), shift(-0.3f, 0.3f);
  D3DXMATRIX view, projection;
  const D3DXVECTOR3 eye(0.0f, 0.5f, -4.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, 0.9f, static_cast<float>(kWidth) / kHeight, 0.5f, 9.0f);
  device->SetTransform(D3DTS_VIEW, &view);
  device->SetTransform(D3DTS_PROJECTION, &projection);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_POINT;
  light.Diffuse = {0.9f, 0.8f, 0.7f, 1.0f};
  light.Specular = {0.5f, 0.5f, 0.5f, 1.0f};
  light.Position = {1.0f, 2.0f, -3.0f};
  light.Range = 20.0f;
  light.Attenuation0 = 1.0f;
  device->SetLight(0, &light);
  device->LightEnable(0, TRUE);
  D3DMATERIAL9 material{};
  material.Diffuse = {0.8f, 0.6f, 0.9f, 1.0f};
  material.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
  material.Power = 12.0f;
  device->SetMaterial(&material);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  device->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
  device->BeginScene();
  std::vector<Lit> v(30000);
  for (size_t i = 0; i < v.size(); ++i) {
    v[i] = {position(random), position(random), position(random), normal(random), normal(random), normal(random),
            static_cast<D3DCOLOR>(random())};
    // small triangles around the first corner, now and then one behind the eye
    if (i % 3 != 0) {
      const Lit& c = v[i - i % 3];
      v[i].x = c.x + shift(random), v[i].y = c.y + shift(random), v[i].z = c.z + shift(random);
      if (random() % 200 == 0) v[i].z = -5.0f;
    }
  }
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(v.size() / 3), v.data(), sizeof(Lit)), D3D_OK);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(v.size() / 3), v.data(), sizeof(Lit)), D3D_OK);
  device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  device->SetRenderState(D3DRS_COLORVERTEX, FALSE);
  device->DrawPrimitiveUP(D3DPT_LINELIST, static_cast<UINT>(v.size() / 2), v.data(), sizeof(Lit));
  std::vector<uint32_t> indices(20000);
  for (uint32_t& index : indices) index = static_cast<uint32_t>(random() % v.size());
  device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, static_cast<UINT>(v.size()),
                                 static_cast<UINT>(indices.size() - 2), indices.data(), D3DFMT_INDEX32, v.data(),
                                 sizeof(Lit));
  // indices past the vertices given: those triangles are skipped
  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
  device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLEFAN, 100, static_cast<UINT>(v.size() - 200),
                                 static_cast<UINT>(indices.size() - 2), indices.data(), D3DFMT_INDEX32, v.data(),
                                 sizeof(Lit));
  device->EndScene();
  return standin::ReadBackBuffer(device).pixels;
}

class RasterTiles : public testing::Test {
 protected:
  void TearDown() override {
    standin::SetRasterThreads(0);
    standin::SetRasterTileSize(0);
    EXPECT_EQ(standin::Objects(standin::Kind::Device).live(), 0u);
  }

  // The frame of `seed` drawn by a device of `threads` threads and `tile` pixel tiles.
  std::vector<uint32_t> Draw(int threads, int tile, unsigned seed, int* threadsUsed = nullptr,
                             std::vector<uint32_t> (*frame)(IDirect3DDevice9*, unsigned) = DrawFrame) {
    standin::SetRasterThreads(threads);
    standin::SetRasterTileSize(tile);
    HWND window = standin::CreateMemoryWindow(kWidth, kHeight);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p = ViewerPresentation();
    IDirect3DDevice9* device = nullptr;
    EXPECT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                &p, &device),
              D3D_OK);
    std::vector<uint32_t> pixels;
    if (device) {
      if (threadsUsed) *threadsUsed = standin::RasterThreads(device);
      pixels = frame(device, seed);
      device->Release();
    }
    d3d->Release();
    DestroyWindow(window);
    return pixels;
  }
};

TEST_F(RasterTiles, EveryThreadCountAndTileSizeDrawsThePictureOfOneThreadAndOneTile) {
  for (unsigned seed : {1u, 2u, 3u}) {
    const std::vector<uint32_t> one = Draw(1, kWholeTarget, seed);
    ASSERT_EQ(one.size(), static_cast<size_t>(kWidth) * kHeight);
    // a picture worth comparing: many colours, not one left clear
    const std::set<uint32_t> colours(one.begin(), one.end());
    ASSERT_GT(colours.size(), 1000u) << "seed " << seed;
    // tile 0: the default strips of whole rows; threads 0: one per processor
    const int cases[][2] = {{1, 16}, {2, 64}, {3, 7}, {4, 1}, {8, 32}, {16, 13}, {5, kWholeTarget}, {3, 0}, {0, 0}};
    for (const auto& [threads, tile] : cases) {
      EXPECT_EQ(Draw(threads, tile, seed), one) << threads << " threads, tiles of " << tile << ", seed " << seed;
    }
  }
}

TEST_F(RasterTiles, AFrameDrawnInPartsWhileItIsRecordedHasThePictureOfOneThread) {
  const std::vector<uint32_t> one = Draw(1, kWholeTarget, 7, nullptr, DrawLongFrame);
  ASSERT_EQ(one.size(), static_cast<size_t>(kWidth) * kHeight);
  const std::set<uint32_t> colours(one.begin(), one.end());
  ASSERT_GT(colours.size(), 1000u);
  const int cases[][2] = {{2, 0}, {4, 16}, {15, 7}, {3, 0}};
  for (const auto& [threads, tile] : cases) {
    EXPECT_EQ(Draw(threads, tile, 7, nullptr, DrawLongFrame), one) << threads << " threads, tiles of " << tile;
  }
}

TEST_F(RasterTiles, LinesSetUpOnTheDrawingThreadsHaveThePictureOfOneThread) {
  for (unsigned seed : {5u, 6u}) {
    const std::vector<uint32_t> one = Draw(1, kWholeTarget, seed, nullptr, DrawTransformedLineFrame);
    ASSERT_EQ(one.size(), static_cast<size_t>(kWidth) * kHeight);
    const std::set<uint32_t> colours(one.begin(), one.end());
    ASSERT_GT(colours.size(), 1000u) << "seed " << seed;
    const int cases[][2] = {{2, 0}, {4, 16}, {15, 7}, {3, 0}};
    for (const auto& [threads, tile] : cases) {
      EXPECT_EQ(Draw(threads, tile, seed, nullptr, DrawTransformedLineFrame), one)
          << threads << " threads, tiles of " << tile << ", seed " << seed;
    }
  }
}

TEST_F(RasterTiles, VerticesAndTrianglesOfALargeDrawSortedOnTheDrawingThreadsHaveThePictureOfOneThread) {
  const std::vector<uint32_t> one = Draw(1, kWholeTarget, 9, nullptr, DrawManyVertexFrame);
  ASSERT_EQ(one.size(), static_cast<size_t>(kWidth) * kHeight);
  const std::set<uint32_t> colours(one.begin(), one.end());
  ASSERT_GT(colours.size(), 300u);
  const int cases[][2] = {{2, 0}, {4, 16}, {15, 7}};
  for (const auto& [threads, tile] : cases) {
    EXPECT_EQ(Draw(threads, tile, 9, nullptr, DrawManyVertexFrame), one) << threads << " threads, tiles of " << tile;
  }
}

// The processors of this process's affinity mask.
int AffinityProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// A stand-in for /proc and /sys/fs/cgroup: `files` (path, text) under a
// fresh folder, which devices read their control group from while it lives.
class ProcessorFiles {
 public:
  explicit ProcessorFiles(const std::vector<std::pair<std::string, std::string>>& files) {
    static int made = 0;
    root_ = std::filesystem::path(testing::TempDir()) / ("processors" + std::to_string(getpid()) + "_" +
                                                          std::to_string(made++));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    for (const auto& [path, text] : files) {
      const std::filesystem::path file = root_ / path;
      std::filesystem::create_directories(file.parent_path());
      std::ofstream(file) << text;
    }
    standin::SetProcessorFilesRoot(root_.string());
  }
  ~ProcessorFiles() {
    standin::SetProcessorFilesRoot("");
    std::filesystem::remove_all(root_);
  }

 private:
  std::filesystem::path root_;
};

TEST_F(RasterTiles, DevicesDrawWithTheThreadsSetOrOnePerProcessorOfTheAffinityMask) {
  int used = 0;
  Draw(3, 0, 1, &used);
  EXPECT_EQ(used, 3);
  const ProcessorFiles none({});
  Draw(0, 0, 1, &used);
  EXPECT_EQ(used, std::min(AffinityProcessors(), 64));

  // a process held to fewer processors starts fewer threads
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) cpus.push_back(cpu);
  }
  for (size_t keep : {size_t{1}, size_t{2}}) {
    if (cpus.size() < keep) continue;
    cpu_set_t fewer;
    CPU_ZERO(&fewer);
    for (size_t i = 0; i < keep; ++i) CPU_SET(cpus[i], &fewer);
    ASSERT_EQ(sched_setaffinity(0, sizeof fewer, &fewer), 0);
    Draw(0, 0, 1, &used);
    EXPECT_EQ(used, static_cast<int>(keep));
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

TEST_F(RasterTiles, DevicesDrawWithNoMoreThreadsThanTheControlGroupsQuotaPaysFor) {
  // the processors a quota allows, rounded up; 0 for no limit
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    int quota;
  };
  const Case cases[] = {
      {"v2, no limit", {{"proc/self/cgroup", "0::/app\n"}, {"sys/fs/cgroup/app/cpu.max", "max 100000\n"}}, 0},
      {"v2, one and a half", {{"proc/self/cgroup", "0::/app\n"}, {"sys/fs/cgroup/app/cpu.max", "150000 100000\n"}}, 2},
      {"v2, half", {{"proc/self/cgroup", "0::/app\n"}, {"sys/fs/cgroup/app/cpu.max", "50000 100000\n"}}, 1},
      {"v2, the parent's is less",
       {{"proc/self/cgroup", "0::/outer/inner\n"},
        {"sys/fs/cgroup/outer/cpu.max", "100000 100000\n"},
        {"sys/fs/cgroup/outer/inner/cpu.max", "400000 100000\n"}},
       1},
      {"v2, the namespace's own group at the mount",
       {{"proc/self/cgroup", "0::/\n"}, {"sys/fs/cgroup/cpu.max", "100000 100000\n"}},
       1},
      {"v1, cpu with cpuacct",
       {{"proc/self/cgroup", "12:memory:/job\n4:cpu,cpuacct:/job\n"},
        {"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "100000\n"},
        {"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
       1},
      {"v1, cpu after cpuacct, no last line end",
       {{"proc/self/cgroup", "4:cpuacct,cpu:/job"},
        {"sys/fs/cgroup/cpuacct,cpu/job/cpu.cfs_quota_us", "300000"},
        {"sys/fs/cgroup/cpuacct,cpu/job/cpu.cfs_period_us", "100000"}},
       3},
      {"v1, cpuset is not cpu",
       {{"proc/self/cgroup", "5:cpuset:/job\n"},
        {"sys/fs/cgroup/cpuset/job/cpu.cfs_quota_us", "100000\n"},
        {"sys/fs/cgroup/cpuset/job/cpu.cfs_period_us", "100000\n"}},
       0},
      {"v2, blanks around the fields", {{"proc/self/cgroup", "0::/app/\n\n"}, {"sys/fs/cgroup/app/cpu.max", " 200000\t100000 \n"}}, 2},
      {"v1, under its own name, no quota",
       {{"proc/self/cgroup", "3:cpu:/job\n"},
        {"sys/fs/cgroup/cpu/job/cpu.cfs_quota_us", "-1\n"},
        {"sys/fs/cgroup/cpu/job/cpu.cfs_period_us", "100000\n"}},
       0},
      {"unreadable", {{"proc/self/cgroup", "0::/app\n"}, {"sys/fs/cgroup/app/cpu.max", "lots\n"}}, 0},
  };
  const int affinity = std::min(AffinityProcessors(), 64);
  for (const Case& c : cases) {
    const ProcessorFiles files(c.files);
    int used = 0;
    Draw(0, 0, 1, &used);
    EXPECT_EQ(used, c.quota > 0 ? std::min(affinity, c.quota) : affinity) << c.name;
  }
}

// The tsan preset runs every threaded suite with TF_TEST_RASTER_THREADS and
// TF_TEST_RASTER_TILE set (support/raster_threads_from_env.cpp): a device that
// no case set up draws with that many threads, more than one, so the pool
// is what ThreadSanitizer watches.
TEST(RasterFromTheRun, DevicesDrawWithTheThreadsTheRunSets) {
  const char* threads = std::getenv("TF_TEST_RASTER_THREADS");
  if (threads == nullptr) GTEST_SKIP() << "TF_TEST_RASTER_THREADS is not set (the tsan preset sets it)";
  HWND window = standin::CreateMemoryWindow(64, 48);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS p = ViewerPresentation();
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                              &device),
            D3D_OK);
  EXPECT_EQ(standin::RasterThreads(device), std::atoi(threads));
  EXPECT_GT(standin::RasterThreads(device), 1) << "a run of the pool needs more than one thread";
  device->Release();
  d3d->Release();
  DestroyWindow(window);
}

}  // namespace
