// The software device: creation and its failures, reference counts, default
// states, clear, scenes, present, the fill rules of the raster, culling,
// depth, per-vertex lighting, lines, wireframe, clipping and hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include <d3d9.h>
#include <d3dx9.h>
#include <standin/device_testing.h>
#include <standin/testing.h>
#include <standin/window_testing.h>

#include "device_fixture.h"
#include "object_counts.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct RhwVertex {  // 0x44: on the screen already
  float x, y, z, rhw;
  D3DCOLOR color;
};
struct ColorVertex {  // 0x42
  float x, y, z;
  D3DCOLOR color;
};
struct NormalVertex {  // XYZ | NORMAL
  float x, y, z;
  float nx, ny, nz;
};
constexpr DWORD kRhwFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
constexpr DWORD kColorFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
constexpr DWORD kNormalFvf = D3DFVF_XYZ | D3DFVF_NORMAL;

constexpr uint32_t kBackground = 0xFF102030;

void ExpectAllGone(const ObjectCountsSince& counted) {
  EXPECT_EQ(counted(standin::Kind::Device).live(), 0u);
  EXPECT_EQ(counted(standin::Kind::Direct3D).live(), 0u);
}

// ---------------------------------------------------------------------------
// Creation

TEST(DeviceCreation, Direct3DCreate9NeedsVersion32) {
  const ObjectCountsSince counted;
  EXPECT_EQ(Direct3DCreate9(31), nullptr);
  EXPECT_EQ(counted(standin::Kind::Direct3D).created, 0u);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  EXPECT_EQ(d3d->GetAdapterCount(), 1u);
  EXPECT_EQ(d3d->Release(), 0u);
  ExpectAllGone(counted);
}

TEST(DeviceCreation, Direct3DCreate9HonoursItsFault) {
  const ObjectCountsSince counted;
  standin::FailCalls(standin::Op::Direct3DCreate9);
  EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
  EXPECT_EQ(counted(standin::Kind::Direct3D).created, 0u);
  // the fault is spent on one call
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  EXPECT_EQ(d3d->Release(), 0u);
  ExpectAllGone(counted);
}

TEST(DeviceCreation, DisplayModeOfTheDefaultAdapterOnly) {
  const ObjectCountsSince counted;
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DDISPLAYMODE mode{};
  ASSERT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
  EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
  EXPECT_GT(mode.Width, 0u);
  EXPECT_EQ(d3d->GetAdapterDisplayMode(1, &mode), D3DERR_INVALIDCALL);
  EXPECT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, nullptr), D3DERR_INVALIDCALL);
  standin::FailCalls(standin::Op::GetAdapterDisplayMode);
  D3DDISPLAYMODE untouched{7, 7, 7, D3DFMT_UNKNOWN};
  EXPECT_TRUE(FAILED(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &untouched)));
  EXPECT_EQ(untouched.Width, 7u);
  d3d->Release();
  ExpectAllGone(counted);
}

TEST(DeviceCreation, RefusesBadArgumentsAndMakesNothing) {
  const ObjectCountsSince counted;
  HWND window = standin::CreateMemoryWindow(32, 24);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  int notAWindow = 0;
  struct Case {
    const char* name;
    UINT adapter;
    D3DDEVTYPE type;
    HWND focus;
    DWORD flags;
    bool nullParams;
    bool nullOut;
    void (*edit)(D3DPRESENT_PARAMETERS&);
    HRESULT expected;
  };
  const Case cases[] = {
      {"null out pointer", 0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, false, true, nullptr, D3DERR_INVALIDCALL},
      {"null parameters", 0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, true, false, nullptr, D3DERR_INVALIDCALL},
      {"second adapter", 1, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, false, false, nullptr, D3DERR_INVALIDCALL},
      {"no window", 0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, false, false, nullptr, D3DERR_INVALIDCALL},
      {"not a window", 0, D3DDEVTYPE_HAL, reinterpret_cast<HWND>(&notAWindow), D3DCREATE_SOFTWARE_VERTEXPROCESSING, false, false, nullptr, D3DERR_INVALIDCALL},
      {"no vertex processing", 0, D3DDEVTYPE_HAL, window, 0, false, false, nullptr, D3DERR_INVALIDCALL},
      {"two vertex processings", 0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING, false, false, nullptr, D3DERR_INVALIDCALL},
      {"bad swap effect", 0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, false, false,
       [](D3DPRESENT_PARAMETERS& p) { p.SwapEffect = static_cast<D3DSWAPEFFECT>(9); }, D3DERR_INVALIDCALL},
      {"four back buffers", 0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, false, false,
       [](D3DPRESENT_PARAMETERS& p) { p.BackBufferCount = 4; }, D3DERR_INVALIDCALL},
      {"huge back buffer", 0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, false, false,
       [](D3DPRESENT_PARAMETERS& p) { p.BackBufferWidth = 100000; }, D3DERR_INVALIDCALL},
      {"full screen", 0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, false, false,
       [](D3DPRESENT_PARAMETERS& p) { p.Windowed = FALSE; }, D3DERR_NOTAVAILABLE},
      {"16-bit back buffer", 0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, false, false,
       [](D3DPRESENT_PARAMETERS& p) { p.BackBufferFormat = D3DFMT_R5G6B5; }, D3DERR_NOTAVAILABLE},
  };
  for (const Case& c : cases) {
    D3DPRESENT_PARAMETERS params = ViewerPresentation();
    if (c.edit) c.edit(params);
    IDirect3DDevice9* device = reinterpret_cast<IDirect3DDevice9*>(&notAWindow);
    EXPECT_EQ(d3d->CreateDevice(c.adapter, c.type, c.focus, c.flags, c.nullParams ? nullptr : &params,
                                c.nullOut ? nullptr : &device),
              c.expected)
        << c.name;
    if (!c.nullOut) {
      EXPECT_EQ(device, nullptr) << c.name;
    }
  }
  EXPECT_EQ(counted(standin::Kind::Device).created, 0u);

  // the injected fault fails a call that would have succeeded
  standin::FailCalls(standin::Op::CreateDevice);
  D3DPRESENT_PARAMETERS params = ViewerPresentation();
  IDirect3DDevice9* device = nullptr;
  EXPECT_TRUE(FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                       &params, &device)));
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(counted(standin::Kind::Device).created, 0u);
  EXPECT_EQ(d3d->Release(), 0u);
  ExpectAllGone(counted);
}

TEST(DeviceCreation, WindowedZeroSizeTakesTheClientAreaAndWritesItBack) {
  const ObjectCountsSince counted;
  HWND window = standin::CreateMemoryWindow(37, 23);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS params = ViewerPresentation();
  params.BackBufferFormat = D3DFMT_UNKNOWN;
  params.BackBufferCount = 0;
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params,
                              &device),
            D3D_OK);
  EXPECT_EQ(params.BackBufferWidth, 37u);
  EXPECT_EQ(params.BackBufferHeight, 23u);
  EXPECT_EQ(params.BackBufferFormat, D3DFMT_X8R8G8B8);
  EXPECT_EQ(params.BackBufferCount, 1u);
  const standin::Frame frame = standin::ReadBackBuffer(device);
  EXPECT_EQ(frame.width, 37);
  EXPECT_EQ(frame.height, 23);
  D3DVIEWPORT9 viewport{};
  device->GetViewport(&viewport);
  EXPECT_EQ(viewport.Width, 37u);
  EXPECT_EQ(viewport.MaxZ, 1.0f);
  device->Release();
  d3d->Release();
  ExpectAllGone(counted);
}

TEST(DeviceCreation, DeviceKeepsItsDirect3DAliveAndEachGoesOnce) {
  const ObjectCountsSince counted;
  HWND window = standin::CreateMemoryWindow(8, 8);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS params = ViewerPresentation();
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params,
                              &device),
            D3D_OK);
  EXPECT_EQ(counted(standin::Kind::Device).live(), 1u);

  IDirect3D9* parent = nullptr;
  ASSERT_EQ(device->GetDirect3D(&parent), D3D_OK);
  EXPECT_EQ(parent, d3d);
  EXPECT_EQ(parent->Release(), 2u);  // the caller's and the device's
  EXPECT_EQ(d3d->Release(), 1u);     // the device's reference remains
  EXPECT_EQ(counted(standin::Kind::Direct3D).live(), 1u);

  EXPECT_EQ(device->AddRef(), 2u);
  EXPECT_EQ(device->Release(), 1u);
  EXPECT_EQ(device->Release(), 0u);
  EXPECT_EQ(counted(standin::Kind::Device).destroyed, 1u);
  EXPECT_EQ(counted(standin::Kind::Direct3D).destroyed, 1u);
  ExpectAllGone(counted);
}

// ---------------------------------------------------------------------------
// A device on a memory window, for drawing

class Drawing : public DeviceFixture {
 protected:
  Drawing() : DeviceFixture(64, 64) {}
  void SetUp() override {
    DeviceFixture::SetUp();
    Clear(kBackground);
  }

  void Clear(D3DCOLOR color) {
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | (HasDepth() ? D3DCLEAR_ZBUFFER : 0), color,
                            1.0f, 0),
              D3D_OK);
  }
  bool HasDepth() {
    DWORD z = 0;
    device->GetRenderState(D3DRS_ZENABLE, &z);
    return z != D3DZB_FALSE;
  }

  // Draws pre-transformed corners with the vertex colour shown unchanged.
  HRESULT DrawRhw(D3DPRIMITIVETYPE type, UINT count, const std::vector<RhwVertex>& v) {
    device->SetFVF(kRhwFvf);
    device->BeginScene();
    const HRESULT hr = device->DrawPrimitiveUP(type, count, v.data(), sizeof(RhwVertex));
    device->EndScene();
    return hr;
  }

  // Pixels differing from the background.
  static std::vector<std::pair<int, int>> Drawn(const standin::Frame& f) {
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x)
        if (f.At(x, y) != kBackground) out.emplace_back(x, y);
    return out;
  }

};

TEST_F(Drawing, StartsWithTheRealDefaultStates) {
  const std::pair<D3DRENDERSTATETYPE, DWORD> states[] = {
      {D3DRS_ZENABLE, D3DZB_TRUE},         {D3DRS_FILLMODE, D3DFILL_SOLID},
      {D3DRS_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRS_ZWRITEENABLE, TRUE},
      {D3DRS_SRCBLEND, D3DBLEND_ONE},      {D3DRS_DESTBLEND, D3DBLEND_ZERO},
      {D3DRS_CULLMODE, D3DCULL_CCW},       {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
      {D3DRS_ALPHABLENDENABLE, FALSE},     {D3DRS_SPECULARENABLE, FALSE},
      {D3DRS_LIGHTING, TRUE},              {D3DRS_AMBIENT, 0},
      {D3DRS_NORMALIZENORMALS, FALSE},     {D3DRS_COLORVERTEX, TRUE},
  };
  for (auto [state, value] : states) {
    DWORD got = 0xDEAD;
    EXPECT_EQ(device->GetRenderState(state, &got), D3D_OK);
    EXPECT_EQ(got, value) << "state " << state;
  }
  const std::pair<D3DTEXTURESTAGESTATETYPE, DWORD> stage0[] = {
      {D3DTSS_COLOROP, D3DTOP_MODULATE}, {D3DTSS_COLORARG1, D3DTA_TEXTURE},
      {D3DTSS_COLORARG2, D3DTA_CURRENT}, {D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}};
  for (auto [type, value] : stage0) {
    DWORD got = 0xDEAD;
    EXPECT_EQ(device->GetTextureStageState(0, type, &got), D3D_OK);
    EXPECT_EQ(got, value) << "stage state " << type;
  }
  DWORD op = 0;
  device->GetTextureStageState(1, D3DTSS_COLOROP, &op);
  EXPECT_EQ(op, static_cast<DWORD>(D3DTOP_DISABLE));
  D3DMATRIX world{};
  device->GetTransform(D3DTS_WORLD, &world);
  EXPECT_EQ(world._11, 1.0f);
  EXPECT_EQ(world._12, 0.0f);
  EXPECT_EQ(device->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(99), &world), D3DERR_INVALIDCALL);
}

TEST_F(Drawing, ClearFillsTheTargetOrItsRectanglesWithinTheViewport) {
  Clear(0x88888800);  // the alpha byte is not kept: X8R8G8B8
  for (uint32_t p : BackBuffer().pixels) ASSERT_EQ(p, 0xFF888800u);

  const D3DRECT rects[] = {{2, 3, 5, 4}, {60, 60, 100, 100}};
  ASSERT_EQ(device->Clear(2, rects, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
  const standin::Frame f = BackBuffer();
  int blue = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool inside = (x >= 2 && x < 5 && y == 3) || (x >= 60 && y >= 60);
      EXPECT_EQ(f.At(x, y), inside ? 0xFF0000FFu : 0xFF888800u) << x << "," << y;
      blue += inside;
    }
  EXPECT_EQ(blue, 3 + 16);

  // without rectangles only the viewport is cleared
  D3DVIEWPORT9 vp{10, 20, 5, 6, 0.0f, 1.0f};
  ASSERT_EQ(device->SetViewport(&vp), D3D_OK);
  Clear(0xFFFFFFFF);
  const standin::Frame g = BackBuffer();
  EXPECT_EQ(g.At(10, 20), 0xFFFFFFFFu);
  EXPECT_EQ(g.At(14, 25), 0xFFFFFFFFu);
  EXPECT_EQ(g.At(15, 25), 0xFF888800u);
  EXPECT_EQ(g.At(9, 20), 0xFF888800u);

  EXPECT_EQ(device->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, kNaN, 0), D3DERR_INVALIDCALL);
  vp = {0, 0, 65, 64, 0.0f, 1.0f};
  EXPECT_EQ(device->SetViewport(&vp), D3DERR_INVALIDCALL);
}

TEST_F(Drawing, DrawsAndEndSceneNeedAScene) {
  const std::vector<RhwVertex> v = {{1, 1, 0, 1, 0xFFFFFFFF}, {9, 1, 0, 1, 0xFFFFFFFF}};
  device->SetFVF(kRhwFvf);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_LINELIST, 1, v.data(), sizeof(RhwVertex)), D3DERR_INVALIDCALL);
  const WORD indices[] = {0, 1};
  EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_LINELIST, 0, 2, 1, indices, D3DFMT_INDEX16, v.data(),
                                           sizeof(RhwVertex)),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(Drawn(BackBuffer()).size(), 0u);
}

TEST_F(Drawing, ASceneRefusesASecondBeginAndAPresent) {
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->EndScene(), D3D_OK);
  EXPECT_EQ(standin::PresentCount(window), 0u);
}

TEST_F(Drawing, DrawsRefuseAShortStrideNoDataAndAnUnknownType) {
  const std::vector<RhwVertex> v = {{1, 1, 0, 1, 0xFFFFFFFF}, {9, 1, 0, 1, 0xFFFFFFFF}};
  device->SetFVF(kRhwFvf);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_LINELIST, 1, v.data(), 8), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_LINELIST, 1, nullptr, sizeof(RhwVertex)), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(9), 1, v.data(), sizeof(RhwVertex)),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device->EndScene(), D3D_OK);
  EXPECT_EQ(Drawn(BackBuffer()).size(), 0u);
}

TEST_F(Drawing, PresentShowsTheBackBufferInTheWindow) {
  Clear(0xFF336699);
  const standin::Frame drawn = BackBuffer();
  EXPECT_EQ(standin::PresentCount(window), 0u);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(standin::PresentCount(window), 1u);
  // a discarded back buffer may hold anything now, but what was shown stays
  // as it was drawn, whatever is drawn next
  Clear(0xFF000000);
  const standin::Frame shown = standin::LastPresentedFrame(window);
  EXPECT_EQ(shown.width, 64);
  EXPECT_EQ(shown.pixels, drawn.pixels);
  // a discarding swap chain refuses partial presents
  const RECT part{0, 0, 4, 4};
  EXPECT_EQ(device->Present(&part, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(standin::PresentCount(window), 1u);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  const standin::Frame next = standin::LastPresentedFrame(window);
  EXPECT_EQ(next.pixels, std::vector<uint32_t>(drawn.pixels.size(), 0xFF000000u));
}

// A memory window lends its frame to one device, which draws there, so its
// presents copy nothing; a second device on the window draws in its own
// buffer and presents copy it. A frame of another size presented into the
// window ends the lending, the lender's drawing kept, and a frame no device
// draws in moves out when taken.
TEST(MemoryWindowPresent, OneDeviceDrawsInTheWindowsFrameAndTheOthersCopy) {
  HWND window = standin::CreateMemoryWindow(64, 48);
  ASSERT_NE(window, nullptr);
  IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(direct3d, nullptr);
  auto makeDevice = [&](UINT width, UINT height) {
    D3DPRESENT_PARAMETERS parameters = ViewerPresentation();
    parameters.BackBufferWidth = width, parameters.BackBufferHeight = height;
    IDirect3DDevice9* device = nullptr;
    EXPECT_EQ(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                     D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &device),
              D3D_OK);
    return device;
  };
  IDirect3DDevice9* lender = makeDevice(64, 48);
  IDirect3DDevice9* copier = makeDevice(64, 48);
  ASSERT_TRUE(lender && copier);
  EXPECT_TRUE(standin::LastPresentedFrame(window).pixels.empty()) << "nothing presented yet";
  EXPECT_EQ(standin::ReadBackBuffer(lender).At(5, 5), 0xFF000000u) << "a new back buffer is black";

  auto presentIn = [&](IDirect3DDevice9* device, D3DCOLOR colour) {
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  };
  presentIn(lender, 0xFF102030u);
  EXPECT_EQ(standin::LastPresentedFrame(window).At(0, 0), 0xFF102030u);
  presentIn(copier, 0xFF405060u);
  EXPECT_EQ(standin::LastPresentedFrame(window).At(10, 10), 0xFF405060u);
  EXPECT_EQ(standin::ReadBackBuffer(copier).At(10, 10), 0xFF405060u);
  presentIn(lender, 0xFF708090u);
  EXPECT_EQ(standin::LastPresentedFrame(window).At(10, 10), 0xFF708090u);
  EXPECT_EQ(standin::PresentCount(window), 3u);

  // a frame of another size: the lender keeps what it drew in a buffer of its own
  IDirect3DDevice9* other = makeDevice(32, 16);
  ASSERT_NE(other, nullptr);
  presentIn(other, 0xFFA0B0C0u);
  const standin::Frame small = standin::LastPresentedFrame(window);
  EXPECT_EQ(small.width, 32);
  EXPECT_EQ(small.At(31, 15), 0xFFA0B0C0u);
  EXPECT_EQ(standin::ReadBackBuffer(lender).At(63, 47), 0xFF708090u);
  presentIn(lender, 0xFF0A0B0Cu);
  EXPECT_EQ(standin::LastPresentedFrame(window).width, 64);
  EXPECT_EQ(standin::LastPresentedFrame(window).At(63, 47), 0xFF0A0B0Cu);

  EXPECT_EQ(standin::TakePresentedFrame(window).At(63, 47), 0xFF0A0B0Cu);
  EXPECT_TRUE(standin::LastPresentedFrame(window).pixels.empty()) << "the frame moved out";

  other->Release();
  copier->Release();
  lender->Release();
  direct3d->Release();
  DestroyWindow(window);
}

// Taking a frame that a device draws in takes that device's pixels with it,
// copying nothing: the frame holds what was presented, and the device is
// left with no back buffer (nothing to read back, presents that fail), while
// another device on the window draws and presents as before.
TEST(MemoryWindowPresent, TakingALentFrameLeavesItsDeviceNoBackBuffer) {
  HWND window = standin::CreateMemoryWindow(40, 30);
  IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_TRUE(window && direct3d);
  IDirect3DDevice9* devices[2] = {};
  for (IDirect3DDevice9*& device : devices) {
    D3DPRESENT_PARAMETERS parameters = ViewerPresentation();
    ASSERT_EQ(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                     D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &device),
              D3D_OK);
  }
  IDirect3DDevice9* lender = devices[0];
  IDirect3DDevice9* copier = devices[1];
  EXPECT_EQ(lender->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0), D3D_OK);
  EXPECT_EQ(lender->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  const standin::Frame taken = standin::TakePresentedFrame(window);
  ASSERT_EQ(taken.width, 40);
  EXPECT_EQ(taken.At(39, 29), 0xFF102030u);
  EXPECT_TRUE(taken.complete);
  EXPECT_TRUE(standin::LastPresentedFrame(window).pixels.empty()) << "the frame moved out";
  EXPECT_TRUE(standin::ReadBackBuffer(lender).pixels.empty()) << "the lender kept a copy";
  EXPECT_EQ(lender->Present(nullptr, nullptr, nullptr, nullptr), E_OUTOFMEMORY);
  EXPECT_EQ(copier->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040u, 1.0f, 0), D3D_OK);
  EXPECT_EQ(copier->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(standin::LastPresentedFrame(window).At(1, 1), 0xFF203040u);
  EXPECT_EQ(copier->Release(), 0u);
  EXPECT_EQ(lender->Release(), 0u);
  EXPECT_EQ(direct3d->Release(), 0u);
  DestroyWindow(window);
}

// ---------------------------------------------------------------------------
// The raster

TEST_F(Drawing, TrianglesSharingEdgesTouchEachPixelExactlyOnce) {
  // adding blend: a pixel drawn twice shows 2, one drawn once 1
  Clear(0xFF000000);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // a fan of 8 triangles around a centre off the pixel grid, its rim corners
  // on a square of half-integer and integer points (edges through centres)
  const float cx = 31.3f, cy = 30.7f;
  const float rim[][2] = {{10, 10}, {31.5f, 8}, {52, 10}, {54, 31}, {52, 52.5f}, {31, 54}, {10, 52}, {8, 31.5f}};
  const D3DCOLOR one = 0xFF010101;
  std::vector<RhwVertex> fan = {{cx, cy, 0, 1, one}};
  for (auto& p : rim) fan.push_back({p[0], p[1], 0, 1, one});
  fan.push_back({rim[0][0], rim[0][1], 0, 1, one});
  ASSERT_EQ(DrawRhw(D3DPT_TRIANGLEFAN, 8, fan), D3D_OK);
  // and two triangles of a quad split along its diagonal, mirrored
  const std::vector<RhwVertex> quad = {{2, 2, 0, 1, one}, {7.5f, 2, 0, 1, one}, {7.5f, 6.25f, 0, 1, one},
                                       {2, 2, 0, 1, one}, {7.5f, 6.25f, 0, 1, one}, {2, 6.25f, 0, 1, one}};
  ASSERT_EQ(DrawRhw(D3DPT_TRIANGLELIST, 2, quad), D3D_OK);

  // distance of a centre inside the octagon's edges (negative outside)
  auto inside = [&](float px, float py) {
    float nearest = 1e9f;
    for (int i = 0; i < 8; ++i) {
      const float* a = rim[i];
      const float* b = rim[(i + 1) % 8];
      const float ex = b[0] - a[0], ey = b[1] - a[1];
      nearest = std::min(nearest, (ex * (py - a[1]) - ey * (px - a[0])) / std::hypot(ex, ey));
    }
    return nearest;
  };
  const standin::Frame f = BackBuffer();
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const uint32_t v = f.At(x, y) & 0xFF;
      ASSERT_LE(v, 1u) << "pixel " << x << "," << y << " drawn twice";
      if (x < 9 && y < 9) {
        // the quad: centres in [2, 7.5) x [2, 6.25): x 2..7, y 2..6
        EXPECT_EQ(v, (x >= 2 && x <= 7 && y >= 2 && y <= 6) ? 1u : 0u) << x << "," << y;
      } else {
        const float d = inside(static_cast<float>(x), static_cast<float>(y));
        if (d > 0.01f) {
          EXPECT_EQ(v, 1u) << "hole at " << x << "," << y;
        } else if (d < -0.01f) {
          EXPECT_EQ(v, 0u) << "spill at " << x << "," << y;
        }
      }
    }
  }
}

TEST_F(Drawing, ScreenRectanglesCoverHalfOpenRangesAndLinesIncludeTheirLastPixel) {
  // the overlay's bar: a fan p0..p3 clockwise, then the top and bottom outline
  const float x = 5, y = 5, w = 50, h = 17;
  const std::vector<RhwVertex> fill = {{x, y, 0, 1, 0xFF00FF00}, {x + w, y, 0, 1, 0xFF00FF00},
                                       {x + w, y + h, 0, 1, 0xFF00FF00}, {x, y + h, 0, 1, 0xFF00FF00}};
  ASSERT_EQ(DrawRhw(D3DPT_TRIANGLEFAN, 2, fill), D3D_OK);
  std::vector<RhwVertex> outline = fill;
  for (auto& v : outline) v.color = 0xFFFF0000;
  ASSERT_EQ(DrawRhw(D3DPT_LINELIST, 2, outline), D3D_OK);
  const standin::Frame f = BackBuffer();
  for (int py = 0; py < 64; ++py) {
    for (int px = 0; px < 64; ++px) {
      uint32_t expected = kBackground;
      if (px >= 5 && px < 55 && py >= 5 && py < 22) expected = 0xFF00FF00;
      if (px >= 5 && px <= 55 && (py == 5 || py == 22)) expected = 0xFFFF0000;
      ASSERT_EQ(f.At(px, py), expected) << px << "," << py;
    }
  }
}

// Each pixel of a line is the centre nearest to where the line crosses its
// row (a line longer along x) or its column (longer along y), and where the
// line passes exactly halfway between two, the upper one or the left one,
// in every direction (GDI's rule for cosmetic lines). Ends on a quarter-pixel
// grid, so that many pixels are such ties, at slopes binary fractions hold
// and ones they do not.
TEST_F(Drawing, LinePixelsAreTheNearestCentresTiesGoingUpOrLeft) {
  struct Slope {
    int minor, major;
  };
  const Slope slopes[] = {{1, 2}, {3, 4}, {3, 28}, {7, 12}, {1, 14}, {0, 1}, {1, 1}};
  int ties = 0;
  for (const Slope& slope : slopes) {
    // (a line as long along y as along x counts as longer along x)
    for (int run = 0; run < (slope.minor == slope.major ? 8 : 16); ++run) {
      const int direction = run / 2;
      const bool xMajor = direction < 4;
      const int signMajor = direction & 1 ? -1 : 1, signMinor = direction & 2 ? -1 : 1;
      // in quarter pixels: from (32, 32.5) or (32.5, 32.5), a run of `major`
      // times a length along the major axis
      const int length = slope.major * (slope.major < 8 ? 8 : 2);
      const int a0 = 4 * 32 + (run & 1 ? 2 : 0), b0 = 4 * 32 + 2;
      const int a1 = a0 + signMajor * 4 * length, b1 = b0 + signMinor * 4 * length * slope.minor / slope.major;
      const float x0 = (xMajor ? a0 : b0) / 4.0f, y0 = (xMajor ? b0 : a0) / 4.0f;
      const float x1 = (xMajor ? a1 : b1) / 4.0f, y1 = (xMajor ? b1 : a1) / 4.0f;
      Clear(kBackground);
      ASSERT_EQ(DrawRhw(D3DPT_LINELIST, 1, {{x0, y0, 0, 1, 0xFF00FF00}, {x1, y1, 0, 1, 0xFF00FF00}}), D3D_OK);
      const auto drawn = Drawn(BackBuffer());
      ASSERT_GT(drawn.size(), 4u);
      for (auto [px, py] : drawn) {
        const int major = xMajor ? px : py, minor = xMajor ? py : px;
        // the crossing in quarter pixels, as the fraction n / d (d > 0)
        const int64_t d = int64_t{a1} - a0;
        int64_t n = int64_t{b0} * d + (int64_t{4} * major - a0) * (int64_t{b1} - b0);
        const int64_t dd = d < 0 ? -d : d;
        if (d < 0) n = -n;
        // nearest centre, ties to the lower coordinate: ceil(crossing - 1/2)
        // (crossing - 1/2 pixel) in pixels is (n - 2 dd) / (4 dd)
        const int64_t above = n - 2 * dd, unit = 4 * dd;
        const int64_t expected = above >= 0 ? (above + unit - 1) / unit : -((-above) / unit);
        if (above % unit == 0) ++ties;
        EXPECT_EQ(minor, expected) << "slope " << slope.minor << "/" << slope.major << ", direction " << direction
                                   << ", pixel " << px << "," << py;
      }
    }
  }
  EXPECT_GT(ties, 40) << "the lines pass halfway between centres often";
}

TEST_F(Drawing, LinesRunFromEndToEndInTheirColours) {
  struct Case {
    float x0, y0, x1, y1;
    std::vector<std::pair<int, int>> pixels;
    bool lastPixel = true;
  };
  const Case cases[] = {
      {3, 3, 3, 7, {{3, 3}, {3, 4}, {3, 5}, {3, 6}, {3, 7}}},      // vertical, both ends
      {10, 2, 6, 2, {{6, 2}, {7, 2}, {8, 2}, {9, 2}, {10, 2}}},    // right to left
      {20, 20, 26, 22, {{20, 20}, {21, 20}, {22, 21}, {23, 21}, {24, 21}, {25, 22}, {26, 22}}},  // slope 1/3
      {30, 30, 30, 30, {{30, 30}}},                                 // zero length: one pixel
      {40.4f, 40.4f, 42.6f, 40.4f, {{41, 40}, {42, 40}}},          // the centres it passes, no more
      {42.6f, 44.5f, 40.4f, 44.5f, {{41, 44}, {42, 44}}},          // halfway between rows: the upper
      {50, 50, 54, 52.5f, {{50, 50}, {51, 51}, {52, 51}, {53, 52}, {54, 52}}},  // y growing with x: the upper too
      {60.5f, 10, 62.5f, 14, {{60, 10}, {61, 11}, {61, 12}, {62, 13}, {62, 14}}},  // halfway between columns: the left
      {62.5f, 14, 60.5f, 10, {{60, 10}, {61, 11}, {61, 12}, {62, 13}, {62, 14}}},  // ... whichever way it runs
      {20.3f, 30.1f, 23.3f, 30.1f, {{20, 30}, {21, 30}, {22, 30}, {23, 30}}},  // ends in diamonds: their pixels
      {20.3f, 33.1f, 23.3f, 33.1f, {{20, 33}, {21, 33}, {22, 33}}, false},  // ... the last one not without LASTPIXEL
      {3, 10, 3, 14, {{3, 10}, {3, 11}, {3, 12}, {3, 13}}, false},  // LASTPIXEL off
      {30, 36, 30, 36, {}, false},                                  // zero length, LASTPIXEL off
  };
  for (const Case& c : cases) {
    Clear(kBackground);
    device->SetRenderState(D3DRS_LASTPIXEL, c.lastPixel ? TRUE : FALSE);
    ASSERT_EQ(DrawRhw(D3DPT_LINELIST, 1, {{c.x0, c.y0, 0, 1, 0xFF00FF00}, {c.x1, c.y1, 0, 1, 0xFF00FF00}}),
              D3D_OK);
    const standin::Frame f = BackBuffer();
    auto drawn = Drawn(f);
    std::sort(drawn.begin(), drawn.end());
    auto expected = c.pixels;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(drawn, expected) << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
    for (auto [px, py] : drawn) EXPECT_EQ(f.At(px, py), 0xFF00FF00u);
  }
  // colours blend from end to end
  device->SetRenderState(D3DRS_LASTPIXEL, TRUE);
  Clear(kBackground);
  ASSERT_EQ(DrawRhw(D3DPT_LINELIST, 1, {{0, 10, 0, 1, 0xFF000000}, {50, 10, 0, 1, 0xFF0000FF}}), D3D_OK);
  const standin::Frame f = BackBuffer();
  EXPECT_EQ(f.At(0, 10), 0xFF000000u);
  EXPECT_EQ(f.At(50, 10), 0xFF0000FFu);
  EXPECT_NEAR(static_cast<int>(f.At(25, 10) & 0xFF), 128, 1);
}

TEST_F(Drawing, PointsLightThePixelWhoseCentreTheirSquareCoversTopLeftRule) {
  // a point is a 1x1 square centred on it; a centre on its left or top side
  // is in, one on its right or bottom side out
  struct Case {
    float x, y;
    std::vector<std::pair<int, int>> pixels;
  };
  const Case cases[] = {
      {5.4f, 6.6f, {{5, 7}}},
      {10.5f, 10.5f, {{10, 10}}},  // centres on all four sides: the top-left one
      {5.5f, 6.0f, {{5, 6}}},
      {5.0f, 6.5f, {{5, 6}}},
      {5.51f, 6.49f, {{6, 6}}},
      {-0.4f, 3.0f, {{0, 3}}},     // just left of the edge, its square covers the first centre
      {-0.5f, 3.0f, {}},           // the first centre on the square's right side: out
      {-0.5f, -0.5f, {}},
      {63.5f, 63.5f, {{63, 63}}},  // the last centre on the square's left and top sides: in
      {63.6f, 3.0f, {}},
      {3.0f, -0.6f, {}},
  };
  for (const Case& c : cases) {
    Clear(kBackground);
    ASSERT_EQ(DrawRhw(D3DPT_POINTLIST, 1, {{c.x, c.y, 0, 1, 0xFF00FF00}}), D3D_OK);
    EXPECT_EQ(Drawn(BackBuffer()), c.pixels) << c.x << "," << c.y;
  }
  // point fill puts the same square on each corner of a triangle
  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_POINT);
  Clear(kBackground);
  ASSERT_EQ(DrawRhw(D3DPT_TRIANGLELIST, 1,
                    {{10.5f, 10.5f, 0, 1, 0xFF00FF00}, {30.5f, 10.5f, 0, 1, 0xFF00FF00},
                     {10.5f, 30.5f, 0, 1, 0xFF00FF00}}),
            D3D_OK);
  auto drawn = Drawn(BackBuffer());
  std::sort(drawn.begin(), drawn.end());
  EXPECT_EQ(drawn, (std::vector<std::pair<int, int>>{{10, 10}, {10, 30}, {30, 10}}));
}

TEST_F(Drawing, CullingDropsTheWindingItNamesOnTheScreen) {
  // clockwise on the screen (y grows down) is the front face
  const std::vector<RhwVertex> clockwise = {{5, 5, 0, 1, 0xFFFFFFFF}, {25, 5, 0, 1, 0xFFFFFFFF}, {5, 25, 0, 1, 0xFFFFFFFF}};
  const std::vector<RhwVertex> counter = {clockwise[0], clockwise[2], clockwise[1]};
  struct Case {
    DWORD cull;
    bool keepsClockwise, keepsCounter;
  };
  for (const Case& c : {Case{D3DCULL_CCW, true, false}, Case{D3DCULL_CW, false, true}, Case{D3DCULL_NONE, true, true}}) {
    device->SetRenderState(D3DRS_CULLMODE, c.cull);
    Clear(kBackground);
    DrawRhw(D3DPT_TRIANGLELIST, 1, clockwise);
    EXPECT_EQ(BackBuffer().At(8, 8) != kBackground, c.keepsClockwise) << "cull " << c.cull;
    Clear(kBackground);
    DrawRhw(D3DPT_TRIANGLELIST, 1, counter);
    EXPECT_EQ(BackBuffer().At(8, 8) != kBackground, c.keepsCounter) << "cull " << c.cull;
  }
  // a strip keeps one winding from triangle to triangle
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  Clear(kBackground);
  DrawRhw(D3DPT_TRIANGLESTRIP, 2, {{40, 5, 0, 1, 0xFFFFFFFF}, {60, 5, 0, 1, 0xFFFFFFFF},
                                   {40, 25, 0, 1, 0xFFFFFFFF}, {60, 25, 0, 1, 0xFFFFFFFF}});
  EXPECT_NE(BackBuffer().At(42, 7), kBackground);
  EXPECT_NE(BackBuffer().At(58, 23), kBackground);
}

TEST_F(Drawing, ZeroAreaTrianglesHaveNoWindingAndShowOnlyUnculledEdgesAndCorners) {
  // two corners equal, three on one line, one on a line running far past the
  // guard band (cut before it reaches the raster)
  const std::vector<std::vector<RhwVertex>> shapes = {
      {{10, 10, 0, 1, 0xFFFFFFFF}, {40, 30, 0, 1, 0xFFFFFFFF}, {10, 10, 0, 1, 0xFFFFFFFF}},
      {{10, 10, 0, 1, 0xFFFFFFFF}, {25, 20, 0, 1, 0xFFFFFFFF}, {40, 30, 0, 1, 0xFFFFFFFF}},
      {{5, 12, 0, 1, 0xFFFFFFFF}, {5000, 12, 0, 1, 0xFFFFFFFF}, {30, 12, 0, 1, 0xFFFFFFFF}},
  };
  // what the same corners give drawn as three lines, or as three points
  auto reference = [&](D3DPRIMITIVETYPE type, const std::vector<RhwVertex>& v) {
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    Clear(kBackground);
    if (type == D3DPT_LINELIST) {
      EXPECT_EQ(DrawRhw(D3DPT_LINELIST, 3, {v[0], v[1], v[1], v[2], v[2], v[0]}), D3D_OK);
    } else {
      EXPECT_EQ(DrawRhw(D3DPT_POINTLIST, 3, v), D3D_OK);
    }
    return Drawn(BackBuffer());
  };
  for (size_t k = 0; k < shapes.size(); ++k) {
    const auto& shape = shapes[k];
    const auto edges = reference(D3DPT_LINELIST, shape);
    const auto corners = reference(D3DPT_POINTLIST, shape);
    ASSERT_FALSE(edges.empty());
    ASSERT_FALSE(corners.empty());
    for (DWORD cull : {D3DCULL_CCW, D3DCULL_CW, D3DCULL_NONE}) {
      for (DWORD fill : {D3DFILL_SOLID, D3DFILL_WIREFRAME, D3DFILL_POINT}) {
        std::vector<std::pair<int, int>> expected;
        if (cull == D3DCULL_NONE && fill == D3DFILL_WIREFRAME) expected = edges;
        if (cull == D3DCULL_NONE && fill == D3DFILL_POINT) expected = corners;
        device->SetRenderState(D3DRS_CULLMODE, cull);
        device->SetRenderState(D3DRS_FILLMODE, fill);
        Clear(kBackground);
        ASSERT_EQ(DrawRhw(D3DPT_TRIANGLELIST, 1, shape), D3D_OK);
        EXPECT_EQ(Drawn(BackBuffer()), expected) << "shape " << k << " cull " << cull << " fill " << fill;
      }
    }
  }
}

TEST_F(Drawing, DepthKeepsTheNearerWhateverTheOrder) {
  auto square = [](float z, D3DCOLOR c) {
    return std::vector<RhwVertex>{{0, 0, z, 1, c}, {64, 0, z, 1, c}, {64, 64, z, 1, c}, {0, 64, z, 1, c}};
  };
  struct Case {
    DWORD zenable, zfunc;
    float firstZ, secondZ;
    uint32_t expected;
  };
  const uint32_t red = 0xFFFF0000, blue = 0xFF0000FF;  // first, second
  const Case cases[] = {
      {TRUE, D3DCMP_LESSEQUAL, 0.25f, 0.75f, red},   // the farther one behind
      {TRUE, D3DCMP_LESSEQUAL, 0.75f, 0.25f, blue},  // the nearer one over
      {TRUE, D3DCMP_LESSEQUAL, 0.5f, 0.5f, blue},    // equal passes less-or-equal
      {TRUE, D3DCMP_LESS, 0.5f, 0.5f, red},
      {TRUE, D3DCMP_GREATER, 0.25f, 0.75f, blue},
      {TRUE, D3DCMP_GREATER, 0.75f, 0.25f, red},
      {FALSE, D3DCMP_LESSEQUAL, 0.25f, 0.75f, blue},  // no test: the last one
  };
  for (const Case& c : cases) {
    device->SetRenderState(D3DRS_ZENABLE, c.zenable);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    Clear(kBackground);
    DrawRhw(D3DPT_TRIANGLEFAN, 2, square(c.firstZ, red));
    device->SetRenderState(D3DRS_ZFUNC, c.zfunc);
    DrawRhw(D3DPT_TRIANGLEFAN, 2, square(c.secondZ, blue));
    EXPECT_EQ(BackBuffer().At(30, 30), c.expected) << "zenable " << c.zenable << " func " << c.zfunc << " "
                                              << c.firstZ << " then " << c.secondZ;
  }
  // without a depth write the nearer one leaves no mark
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  Clear(kBackground);
  DrawRhw(D3DPT_TRIANGLEFAN, 2, square(0.25f, 0xFFFF0000));
  DrawRhw(D3DPT_TRIANGLEFAN, 2, square(0.75f, 0xFF0000FF));
  EXPECT_EQ(BackBuffer().At(30, 30), 0xFF0000FFu);
}

TEST_F(Drawing, WireframeDrawsEdgesAndLeavesTheInside) {
  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
  DrawRhw(D3DPT_TRIANGLELIST, 1, {{10, 10, 0, 1, 0xFFFFFFFF}, {50, 10, 0, 1, 0xFFFFFFFF}, {10, 50, 0, 1, 0xFFFFFFFF}});
  const standin::Frame f = BackBuffer();
  EXPECT_EQ(f.At(30, 10), 0xFFFFFFFFu);  // top edge
  EXPECT_EQ(f.At(10, 30), 0xFFFFFFFFu);  // left edge
  EXPECT_EQ(f.At(30, 30), 0xFFFFFFFFu);  // hypotenuse
  EXPECT_EQ(f.At(20, 20), kBackground);  // inside
  EXPECT_EQ(f.At(15, 15), kBackground);
  // culled in wireframe as when solid
  Clear(kBackground);
  DrawRhw(D3DPT_TRIANGLELIST, 1, {{10, 10, 0, 1, 0xFFFFFFFF}, {10, 50, 0, 1, 0xFFFFFFFF}, {50, 10, 0, 1, 0xFFFFFFFF}});
  EXPECT_EQ(Drawn(BackBuffer()).size(), 0u);
}

TEST_F(Drawing, ColourIsInterpolatedAcrossATriangle) {
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  DrawRhw(D3DPT_TRIANGLELIST, 1, {{0, 0, 0, 1, 0xFF000000}, {64, 0, 0, 1, 0xFFFF0000}, {0, 64, 0, 1, 0xFF0000FF}});
  const standin::Frame f = BackBuffer();
  EXPECT_EQ(f.At(0, 0), 0xFF000000u);
  EXPECT_NEAR(static_cast<int>((f.At(32, 0) >> 16) & 0xFF), 128, 1);
  EXPECT_NEAR(static_cast<int>(f.At(0, 48) & 0xFF), 191, 1);
  // flat shading takes the first corner's colour
  device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  DrawRhw(D3DPT_TRIANGLELIST, 1, {{0, 0, 0, 1, 0xFF00FF00}, {64, 0, 0, 1, 0xFFFF0000}, {0, 64, 0, 1, 0xFF0000FF}});
  EXPECT_EQ(BackBuffer().At(30, 20), 0xFF00FF00u);
}

// Flat shading gives each triangle its first vertex's colour in the draw's
// order: vertex i of a strip (its odd triangles reversed for culling only),
// i + 1 of a fan, drawn directly or through indices.
TEST_F(Drawing, FlatShadingTakesEachTrianglesFirstVertex) {
  constexpr DWORD kColours[7] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00,
                                 0xFF00FFFF, 0xFFFF00FF, 0xFFFFFFFF};
  std::vector<RhwVertex> strip, fan = {{32, 32, 0, 1, kColours[0]}};
  for (int i = 0; i < 7; ++i) strip.push_back({4.0f + 9.0f * i, (i & 1) ? 56.0f : 8.0f, 0, 1, kColours[i]});
  const float rim[6][2] = {{32, 2}, {60, 14}, {58, 48}, {30, 62}, {4, 46}, {6, 10}};
  for (int i = 0; i < 6; ++i) fan.push_back({rim[i][0], rim[i][1], 0, 1, kColours[i + 1]});
  struct Case {
    const char* name;
    D3DPRIMITIVETYPE type;
    bool indexed;
  };
  const Case cases[] = {{"strip", D3DPT_TRIANGLESTRIP, false},
                        {"indexed strip", D3DPT_TRIANGLESTRIP, true},
                        {"fan", D3DPT_TRIANGLEFAN, false},
                        {"indexed fan", D3DPT_TRIANGLEFAN, true}};
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  for (const Case& c : cases) {
    const std::vector<RhwVertex>& v = c.type == D3DPT_TRIANGLESTRIP ? strip : fan;
    const UINT triangles = static_cast<UINT>(v.size() - 2);
    Clear(kBackground);
    if (c.indexed) {
      // stored in reverse, drawn in the same order through the indices
      const std::vector<RhwVertex> stored(v.rbegin(), v.rend());
      std::vector<WORD> indices;
      for (size_t i = 0; i < v.size(); ++i) indices.push_back(static_cast<WORD>(v.size() - 1 - i));
      device->SetFVF(kRhwFvf);
      device->BeginScene();
      ASSERT_EQ(device->DrawIndexedPrimitiveUP(c.type, 0, static_cast<UINT>(stored.size()), triangles,
                                               indices.data(), D3DFMT_INDEX16, stored.data(), sizeof(RhwVertex)),
                D3D_OK);
      device->EndScene();
    } else {
      ASSERT_EQ(DrawRhw(c.type, triangles, v), D3D_OK);
    }
    const standin::Frame f = BackBuffer();
    for (UINT i = 0; i < triangles; ++i) {
      const RhwVertex* corner[3] = {&v[i], &v[i + 1], &v[i + 2]};
      if (c.type == D3DPT_TRIANGLEFAN) corner[0] = &v[0];
      const int x = static_cast<int>((corner[0]->x + corner[1]->x + corner[2]->x) / 3.0f);
      const int y = static_cast<int>((corner[0]->y + corner[1]->y + corner[2]->y) / 3.0f);
      const DWORD expected = c.type == D3DPT_TRIANGLESTRIP ? v[i].color : v[i + 1].color;
      EXPECT_EQ(f.At(x, y), expected) << c.name << ", triangle " << i;
    }
  }
}

// Under additive blending a pixel drawn twice shows it: each joint of a line
// strip is drawn once, and its last pixel follows LASTPIXEL. The pixels are
// those of its segments drawn one by one.
TEST_F(Drawing, LineStripJointsAreDrawnOnce) {
  constexpr DWORD kGrey = 0xFF404040;
  constexpr uint32_t kOnce = kBackground + 0x404040;
  const std::vector<std::vector<RhwVertex>> strips = {
      {{4, 4, 0, 1, kGrey}, {20, 4, 0, 1, kGrey}, {20, 20, 0, 1, kGrey}, {6, 12, 0, 1, kGrey}},
      {{30, 40, 0, 1, kGrey}, {40, 36, 0, 1, kGrey}, {44, 60, 0, 1, kGrey}, {60, 58, 0, 1, kGrey}, {58, 30, 0, 1, kGrey}},
      {{4.5f, 30.25f, 0, 1, kGrey}, {20.75f, 50.5f, 0, 1, kGrey}, {26.25f, 34.75f, 0, 1, kGrey}},
  };
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  for (bool lastPixel : {true, false}) {
    device->SetRenderState(D3DRS_LASTPIXEL, lastPixel ? TRUE : FALSE);
    for (size_t s = 0; s < strips.size(); ++s) {
      const std::vector<RhwVertex>& strip = strips[s];
      const UINT segments = static_cast<UINT>(strip.size() - 1);
      // the segments one at a time, each into a cleared target: their pixels
      std::set<std::pair<int, int>> expected;
      for (UINT i = 0; i < segments; ++i) {
        device->SetRenderState(D3DRS_LASTPIXEL, i + 1 == segments && lastPixel ? TRUE : FALSE);
        Clear(kBackground);
        ASSERT_EQ(DrawRhw(D3DPT_LINELIST, 1, {strip[i], strip[i + 1]}), D3D_OK);
        for (const auto& pixel : Drawn(BackBuffer())) expected.insert(pixel);
      }
      device->SetRenderState(D3DRS_LASTPIXEL, lastPixel ? TRUE : FALSE);
      Clear(kBackground);
      ASSERT_EQ(DrawRhw(D3DPT_LINESTRIP, segments, strip), D3D_OK);
      const standin::Frame f = BackBuffer();
      const auto drawn = Drawn(f);
      const std::set<std::pair<int, int>> drawnSet(drawn.begin(), drawn.end());
      EXPECT_EQ(drawnSet, expected) << "strip " << s;
      // the background plus the grey once
      for (auto [x, y] : drawn) EXPECT_EQ(f.At(x, y), kOnce) << "strip " << s << " at " << x << "," << y;
      // the last end, on a centre for the first two strips
      if (s < 2) {
        const RhwVertex& end = strip.back();
        EXPECT_EQ(f.At(static_cast<int>(end.x), static_cast<int>(end.y)), lastPixel ? kOnce : kBackground)
            << "strip " << s;
      }
    }
  }
}

TEST_F(Drawing, ColoursFollowTheirCornersInEveryOrderOfTheCorners) {
  // the same triangle given in each of its six corner orders: near each corner
  // the colour is that corner's, whichever way the raster sorts them
  const RhwVertex corners[3] = {{6, 4, 0, 1, 0xFFFF0000}, {56, 20, 0, 1, 0xFF00FF00}, {14, 58, 0, 1, 0xFF0000FF}};
  const int near[3][2] = {{10, 8}, {48, 21}, {16, 51}};
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  int order[3] = {0, 1, 2};
  do {
    Clear(kBackground);
    ASSERT_EQ(DrawRhw(D3DPT_TRIANGLELIST, 1, {corners[order[0]], corners[order[1]], corners[order[2]]}), D3D_OK);
    const standin::Frame f = BackBuffer();
    for (int k = 0; k < 3; ++k) {
      const uint32_t p = f.At(near[k][0], near[k][1]);
      const int channel[3] = {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                              static_cast<int>(p & 0xFF)};
      EXPECT_GT(channel[k], 170) << "corner " << k << ", order " << order[0] << order[1] << order[2];
      EXPECT_LT(channel[(k + 1) % 3] + channel[(k + 2) % 3], 85) << "corner " << k << ", order " << order[0]
                                                                   << order[1] << order[2];
    }
  } while (std::next_permutation(order, order + 3));
}

TEST_F(Drawing, IndexedDrawsSkipPrimitivesWithIndicesOutOfRange) {
  const std::vector<RhwVertex> v = {{2, 2, 0, 1, 0xFFFFFFFF}, {20, 2, 0, 1, 0xFFFFFFFF},
                                    {2, 20, 0, 1, 0xFFFFFFFF}, {40, 40, 0, 1, 0xFFFFFFFF}};
  // the second triangle names vertex 4 and 60000, beyond the four given
  const WORD indices[] = {0, 1, 2, 3, 4, 60000, 1, 3, 2};
  device->SetFVF(kRhwFvf);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->BeginScene();
  ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 3, indices, D3DFMT_INDEX16, v.data(),
                                           sizeof(RhwVertex)),
            D3D_OK);
  device->EndScene();
  const standin::Frame indexed = BackBuffer();
  EXPECT_EQ(indexed.At(5, 5), 0xFFFFFFFFu);    // first triangle
  EXPECT_EQ(indexed.At(25, 25), 0xFFFFFFFFu);  // third triangle (1, 3, 2)
  Clear(kBackground);
  DrawRhw(D3DPT_TRIANGLELIST, 2, {v[0], v[1], v[2], v[1], v[3], v[2]});
  EXPECT_EQ(indexed.pixels, BackBuffer().pixels);

  // with a minimum index the range starts there: index 0 is out of it
  Clear(kBackground);
  const WORD shifted[] = {1, 3, 2, 0, 1, 2};
  device->BeginScene();
  ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 1, 3, 2, shifted, D3DFMT_INDEX16, v.data(),
                                           sizeof(RhwVertex)),
            D3D_OK);
  device->EndScene();
  EXPECT_EQ(BackBuffer().At(25, 25), 0xFFFFFFFFu);
  EXPECT_EQ(BackBuffer().At(5, 5), kBackground);
}

// ---------------------------------------------------------------------------
// Transform and lighting

class Lit : public Drawing {
 protected:
  // A right triangle whose first corner lands exactly on the centre of pixel
  // (16, 16), with identity transforms: x = X/32 - 1, y = 1 - Y/32. Covered
  // by the top-left rule, that pixel shows the first corner's lit colour.
  uint32_t LitCornerColor(D3DXVECTOR3 normal) {
    const float z = 0.5f;
    const NormalVertex v[3] = {{-0.5f, 0.5f, z, normal.x, normal.y, normal.z},
                               {0.5f, 0.5f, z, normal.x, normal.y, normal.z},
                               {-0.5f, -0.5f, z, normal.x, normal.y, normal.z}};
    Clear(kBackground);
    device->SetFVF(kNormalFvf);
    device->BeginScene();
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(NormalVertex)), D3D_OK);
    device->EndScene();
    return BackBuffer().At(16, 16);
  }
  void SetMaterial(D3DCOLORVALUE diffuse, D3DCOLORVALUE ambient, D3DCOLORVALUE emissive = {}) {
    D3DMATERIAL9 m{};
    m.Diffuse = diffuse, m.Ambient = ambient, m.Emissive = emissive;
    m.Specular = {1, 1, 1, 1};
    m.Power = 10;
    ASSERT_EQ(device->SetMaterial(&m), D3D_OK);
  }
};

void ExpectColorNear(uint32_t got, int r, int g, int b, const char* what) {
  EXPECT_NEAR(static_cast<int>((got >> 16) & 0xFF), r, 1) << what;
  EXPECT_NEAR(static_cast<int>((got >> 8) & 0xFF), g, 1) << what;
  EXPECT_NEAR(static_cast<int>(got & 0xFF), b, 1) << what;
}

TEST_F(Lit, MatchesTheFixedFunctionFormulaAtAVertex) {
  // the corner sits at (-0.5, 0.5, 0.5) in camera space; the normal faces -z
  const D3DXVECTOR3 towardsEye(0, 0, -1);
  D3DLIGHT9 point{};
  point.Type = D3DLIGHT_POINT;
  point.Diffuse = {1.0f, 0.5f, 0.25f, 0};
  point.Ambient = {0.3f, 0.3f, 0.3f, 0};
  point.Specular = {1, 1, 1, 0};
  point.Position = {-0.5f, 0.5f, -1.5f};  // straight in front, d = 2
  point.Range = 100;
  point.Attenuation0 = 1, point.Attenuation1 = 0.5f, point.Attenuation2 = 0.25f;  // atten 1/3

  // ambient only: no light enabled, Ma * Ga
  device->SetRenderState(D3DRS_AMBIENT, 0xFF408020);
  SetMaterial({1, 1, 1, 1}, {1, 0.5f, 0.25f, 1});
  ExpectColorNear(LitCornerColor(towardsEye), 0x40, 0x40, 0x08, "ambient only");

  // emissive adds as it is
  SetMaterial({1, 1, 1, 1}, {1, 0.5f, 0.25f, 1}, {0.1f, 0.2f, 0.3f, 0});
  ExpectColorNear(LitCornerColor(towardsEye), 0x40 + 26, 0x40 + 51, 0x08 + 77, "emissive");

  // point light: Ma*(Ga + atten*La) + Md*Ld*(N.L)*atten, N.L = 1, atten = 1/3
  device->SetRenderState(D3DRS_AMBIENT, 0);
  SetMaterial({1, 1, 1, 1}, {1, 1, 1, 1});
  device->SetLight(0, &point);
  device->LightEnable(0, TRUE);
  ExpectColorNear(LitCornerColor(towardsEye), 0.1 * 255 + 85, 0.1 * 255 + 42.5, 0.1 * 255 + 21.25, "attenuated point");

  // N.L of a normal turned 60 degrees away: half the diffuse
  const D3DXVECTOR3 turned(std::sin(D3DX_PI / 3), 0, -std::cos(D3DX_PI / 3));
  ExpectColorNear(LitCornerColor(turned), 25.5 + 42.5, 25.5 + 21.25, 25.5 + 10.6, "half N.L");

  // a normal facing away gets ambient only
  ExpectColorNear(LitCornerColor(D3DXVECTOR3(0, 0, 1)), 25.5, 25.5, 25.5, "back face of light");

  // beyond Range nothing, not even the light's ambient
  point.Range = 1.9f;
  device->SetLight(0, &point);
  ExpectColorNear(LitCornerColor(towardsEye), 0, 0, 0, "out of range");

  // specular only when enabled: half-vector between L and the eye direction
  point.Range = 100;
  point.Ambient = {0, 0, 0, 0};
  point.Diffuse = {0, 0, 0, 0};
  point.Attenuation0 = 1, point.Attenuation1 = 0, point.Attenuation2 = 0;
  device->SetLight(0, &point);
  ExpectColorNear(LitCornerColor(towardsEye), 0, 0, 0, "specular off by default");
  device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  // the eye at the origin sees the corner from direction (0.5,-0.5,-0.5)/|.|;
  // L = (0,0,-1); H = norm(L + V); N.H = 0.888, ^10 = 0.3050
  ExpectColorNear(LitCornerColor(towardsEye), 78, 78, 78, "specular");
}

TEST_F(Lit, DirectionalLightsTheWorldSpaceDirectionThroughTheView) {
  D3DLIGHT9 sun{};
  sun.Type = D3DLIGHT_DIRECTIONAL;
  sun.Diffuse = {1, 1, 1, 0};
  sun.Direction = {1, 0, 0};  // shining along +x in the world
  device->SetLight(0, &sun);
  device->LightEnable(0, TRUE);
  SetMaterial({0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0});
  // a view turning the world by 90 degrees about y carries +x onto +z
  D3DXMATRIX view;
  D3DXMatrixRotationY(&view, -D3DX_PI / 2);
  device->SetTransform(D3DTS_VIEW, &view);
  // and the world turns back, so positions and normals keep their place in
  // camera space while the light is moved by the view alone
  D3DXMATRIX world;
  D3DXMatrixRotationY(&world, D3DX_PI / 2);
  device->SetTransform(D3DTS_WORLD, &world);
  // positions go through world*view = identity, so the corner still lands on (16,16)
  // the light now shines along +z in camera space: a -z normal faces it
  ExpectColorNear(LitCornerColor(D3DXVECTOR3(0, 0, -1)), 128, 128, 128, "facing the light");
  ExpectColorNear(LitCornerColor(D3DXVECTOR3(0, 0, 1)), 0, 0, 0, "facing the way the light goes");
  ExpectColorNear(LitCornerColor(D3DXVECTOR3(-1, 0, 0)), 0, 0, 0, "lit only from its side");
}

TEST_F(Lit, UnlitVerticesShowTheirColourOrWhite) {
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  ExpectColorNear(LitCornerColor(D3DXVECTOR3(0, 0, -1)), 255, 255, 255, "no colour: white");
  const ColorVertex v[2] = {{-1, 0.5f, 0.5f, 0xFF123456}, {1, 0.5f, 0.5f, 0xFF123456}};
  Clear(kBackground);
  device->SetFVF(kColorFvf);
  // what the frame-vector lines set: stage 0 selects the vertex colour
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  device->SetTexture(0, nullptr);
  device->BeginScene();
  device->DrawPrimitiveUP(D3DPT_LINELIST, 1, v, sizeof(ColorVertex));
  device->EndScene();
  EXPECT_EQ(BackBuffer().At(32, 16), 0xFF123456u);
}

TEST_F(Lit, PerspectiveCameraPutsTheOriginInTheMiddle) {
  D3DXMATRIX view, projection;
  const D3DXVECTOR3 eye(0, 0, -20), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 1.0f, 1.0f, 500.0f);
  device->SetTransform(D3DTS_VIEW, &view);
  device->SetTransform(D3DTS_PROJECTION, &projection);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetFVF(kColorFvf);
  // a line from the origin 1 unit up: tan(22.5 deg) * 20 = 8.28 units fill half the height
  const ColorVertex v[2] = {{0, 0, 0, 0xFFFFFFFF}, {0, 1, 0, 0xFFFFFFFF}};
  device->BeginScene();
  device->DrawPrimitiveUP(D3DPT_LINELIST, 1, v, sizeof(ColorVertex));
  device->EndScene();
  const standin::Frame f = BackBuffer();
  EXPECT_EQ(f.At(32, 32), 0xFFFFFFFFu);
  // the line ends within half a pixel of a centre on its column: the last pixel
  const int top = static_cast<int>(std::floor(32 - 32 / (20 * std::tan(D3DX_PI / 8)) + 0.5));
  EXPECT_EQ(f.At(32, top), 0xFFFFFFFFu);
  EXPECT_EQ(f.At(32, top - 1), kBackground);
}

// A draw of one line has a shorter way through the device than a longer
// draw; both must give the same pixels, depth included, under every state
// that changes a line's colour or ends, and for ends that need clipping.
TEST_F(Lit, OneLineDrawsMatchLongerDraws) {
  D3DXMATRIX view, projection;
  const D3DXVECTOR3 eye(0, 0, -6), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 1.0f, 1.0f, 20.0f);
  device->SetTransform(D3DTS_VIEW, &view);
  device->SetTransform(D3DTS_PROJECTION, &projection);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetFVF(kColorFvf);

  std::mt19937 random(7);
  std::uniform_real_distribution<float> coordinate(-8.0f, 8.0f);  // through the eye and past the far plane
  std::vector<ColorVertex> lines;
  for (int i = 0; i < 300; ++i) {
    for (int end = 0; end < 2; ++end) {
      lines.push_back({coordinate(random), coordinate(random), coordinate(random),
                       0xFF000000u | (static_cast<DWORD>(random()) & 0xFFFFFFu)});
    }
  }
  struct Case {
    const char* name;
    D3DRENDERSTATETYPE state;
    DWORD value;
    DWORD restore;
    DWORD colorOp;
  };
  const Case cases[] = {
      {"gouraud", D3DRS_SHADEMODE, D3DSHADE_GOURAUD, D3DSHADE_GOURAUD, D3DTOP_SELECTARG1},
      {"flat", D3DRS_SHADEMODE, D3DSHADE_FLAT, D3DSHADE_GOURAUD, D3DTOP_SELECTARG1},
      {"squared colour", D3DRS_SHADEMODE, D3DSHADE_GOURAUD, D3DSHADE_GOURAUD, D3DTOP_MODULATE},
      {"depth always", D3DRS_ZFUNC, D3DCMP_ALWAYS, D3DCMP_LESSEQUAL, D3DTOP_SELECTARG1},
  };
  for (const Case& c : cases) {
    device->SetRenderState(c.state, c.value);
    device->SetTextureStageState(0, D3DTSS_COLOROP, c.colorOp);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    standin::Frame frames[2];
    for (int way = 0; way < 2; ++way) {
      Clear(kBackground);
      device->BeginScene();
      for (size_t i = 0; i < lines.size(); i += 2) {
        const WORD ends[2] = {0, 1};
        ASSERT_EQ(way == 0 ? device->DrawPrimitiveUP(D3DPT_LINELIST, 1, &lines[i], sizeof(ColorVertex))
                           : device->DrawIndexedPrimitiveUP(D3DPT_LINELIST, 0, 2, 1, ends, D3DFMT_INDEX16,
                                                            &lines[i], sizeof(ColorVertex)),
                  D3D_OK);
      }
      device->EndScene();
      frames[way] = BackBuffer();
    }
    EXPECT_GT(Drawn(frames[0]).size(), 500u) << c.name;
    EXPECT_EQ(frames[0].pixels, frames[1].pixels) << c.name;
    device->SetRenderState(c.state, c.restore);
  }
}

// ---------------------------------------------------------------------------
// Clipping and hostile input

TEST_F(Lit, TriangleCrossingTheEyeIsClippedAtTheNearPlane) {
  D3DXMATRIX projection;
  D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 1.0f, 1.0f, 100.0f);
  device->SetTransform(D3DTS_PROJECTION, &projection);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetFVF(kColorFvf);
  // a floor below the eye reaching from in front to behind it
  const ColorVertex v[3] = {{-4, -1, 5, 0xFFFFFFFF}, {4, -1, 5, 0xFFFFFFFF}, {0, -1, -5, 0xFFFFFFFF}};
  device->BeginScene();
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ColorVertex));
  device->EndScene();
  const standin::Frame f = BackBuffer();
  int below = 0;
  for (auto [x, y] : Drawn(f)) {
    // projecting the corner behind the eye would fold the floor above the horizon
    ASSERT_GE(y, 32) << x << "," << y;
    ++below;
  }
  EXPECT_GT(below, 200);
  // the near plane z = 1 cuts the floor at y = -1: screen y = 32 + 32 = the bottom edge
  EXPECT_EQ(f.At(32, 63), 0xFFFFFFFFu);
}

TEST_F(Lit, NonFiniteInputDrawsNothing) {
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  const ColorVertex good[3] = {{-1, -1, 0.5f, 0xFFFFFFFF}, {1, -1, 0.5f, 0xFFFFFFFF}, {0, 1, 0.5f, 0xFFFFFFFF}};
  struct Case {
    const char* name;
    float value;
    int corner, field;  // which coordinate of the triangle is spoiled; -1: the view matrix
  };
  const Case cases[] = {
      {"NaN x", kNaN, 0, 0}, {"Inf y", kInf, 1, 1}, {"-Inf z", -kInf, 2, 2},
      {"NaN view (eye on the target)", kNaN, -1, 0}, {"Inf view", kInf, -1, 0},
  };
  auto drawAll = [&](const ColorVertex* v, bool triangle, bool firstLine, bool secondLine) {
    for (DWORD fill : {D3DFILL_SOLID, D3DFILL_WIREFRAME, D3DFILL_POINT}) {
      device->SetRenderState(D3DRS_FILLMODE, fill);
      device->SetFVF(kColorFvf);
      device->BeginScene();
      const HRESULT none = D3D_OK;
      EXPECT_EQ(triangle ? device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ColorVertex)) : none, D3D_OK);
      EXPECT_EQ(firstLine ? device->DrawPrimitiveUP(D3DPT_LINELIST, 1, v, sizeof(ColorVertex)) : none, D3D_OK);
      EXPECT_EQ(secondLine ? device->DrawPrimitiveUP(D3DPT_LINELIST, 1, v + 1, sizeof(ColorVertex)) : none,
                D3D_OK);
      device->EndScene();
    }
  };
  for (const Case& c : cases) {
    ColorVertex v[3] = {good[0], good[1], good[2]};
    D3DXMATRIX view;
    D3DXMatrixIdentity(&view);
    if (c.corner >= 0) {
      (&v[c.corner].x)[c.field] = c.value;
    } else {
      for (float& e : view.m[0]) e = c.value;
      view._44 = c.value;
    }
    // what may show: the lines that do not touch the spoiled corner, drawn alone
    device->SetTransform(D3DTS_VIEW, &view);
    Clear(kBackground);
    drawAll(v, c.corner < 0, c.corner == 2, c.corner == 0);
    const standin::Frame expected = BackBuffer();
    Clear(kBackground);
    drawAll(v, true, true, true);
    EXPECT_EQ(BackBuffer().pixels, expected.pixels) << c.name;
    if (c.corner < 0) {
      EXPECT_EQ(Drawn(expected).size(), 0u) << c.name;
    }
  }
  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  // the view built with the eye on the target collapses everything to a point
  D3DXMATRIX view;
  const D3DXVECTOR3 eye(0, 0, 0), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  device->SetTransform(D3DTS_VIEW, &view);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  EXPECT_EQ(LitCornerColor(D3DXVECTOR3(0, 0, -1)), kBackground);
  EXPECT_EQ(Drawn(BackBuffer()).size(), 0u);
  // pre-transformed corners that are not finite
  Clear(kBackground);
  DrawRhw(D3DPT_TRIANGLELIST, 1, {{kNaN, 5, 0, 1, 0xFFFFFFFF}, {50, 5, 0, 1, 0xFFFFFFFF}, {5, 50, 0, 1, 0xFFFFFFFF}});
  DrawRhw(D3DPT_LINELIST, 1, {{5, kInf, 0, 1, 0xFFFFFFFF}, {50, 5, 0, 1, 0xFFFFFFFF}});
  EXPECT_EQ(Drawn(BackBuffer()).size(), 0u);
}

TEST_F(Drawing, HugeCoordinatesAreClippedToWhatShows) {
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // a triangle far larger than any fixed-point range covers the whole target
  DrawRhw(D3DPT_TRIANGLELIST, 1, {{-1e30f, -1e30f, 0, 1, 0xFFFFFFFF}, {1e30f, -1e30f, 0, 1, 0xFFFFFFFF},
                                  {0, 1e30f, 0, 1, 0xFFFFFFFF}});
  for (uint32_t p : BackBuffer().pixels) ASSERT_EQ(p, 0xFFFFFFFFu);
  // a line from far outside to a point inside ends on that point
  Clear(kBackground);
  DrawRhw(D3DPT_LINELIST, 1, {{-3e38f, 10, 0, 1, 0xFFFFFFFF}, {20, 10, 0, 1, 0xFFFFFFFF}});
  const standin::Frame f = BackBuffer();
  EXPECT_EQ(f.At(0, 10), 0xFFFFFFFFu);
  EXPECT_EQ(f.At(20, 10), 0xFFFFFFFFu);
  EXPECT_EQ(f.At(21, 10), kBackground);
  EXPECT_EQ(Drawn(f).size(), 21u);
}

}  // namespace
