// Platform calls when memory runs out: each call that allocates fails with
// its platform's failure result (null, 0, FALSE, E_OUTOFMEMORY) and no
// exception leaves it; once memory is back the same call succeeds. This
// executable links the allocation seam (standin/allocation_testing.h) so
// that, while `WithoutMemory` runs, every allocation of the C++ runtime fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "device_fixture.h"
#include "plain_window.h"
#include "standin/allocation_testing.h"
#include "standin/testing.h"
#include "standin/window_testing.h"

namespace {

// Runs `call` with every allocation failing.
template <typename Call>
auto WithoutMemory(Call call) -> decltype(call()) {
  struct Arm {
    Arm() { standin::FailAllocation(0, UINT64_MAX); }
    ~Arm() { standin::StopFailingAllocations(); }
  } arm;
  return call();
}

TEST(OutOfMemory, WindowCallsFailInsteadOfThrowing) {
  const WNDCLASSEXA windowClass = plain_window::Class("out of memory");
  ATOM atom = 1;
  EXPECT_NO_THROW(atom = WithoutMemory([&] { return RegisterClassExA(&windowClass); }));
  EXPECT_EQ(atom, 0);
  ASSERT_NE(RegisterClassExA(&windowClass), 0) << "the failed registration left the class behind";

  HWND window = reinterpret_cast<HWND>(1);
  EXPECT_NO_THROW(window = WithoutMemory([&] {
                    return CreateWindowExA(0, "out of memory", "title", WS_SYSMENU, CW_USEDEFAULT,
                                           CW_USEDEFAULT, 64, 48, nullptr, nullptr, nullptr, nullptr);
                  }));
  EXPECT_EQ(window, nullptr);
  window = CreateWindowExA(0, "out of memory", "title", WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT, 64, 48,
                           nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);

  // the queue may still have room: posted and queued, or neither
  BOOL posted = FALSE;
  EXPECT_NO_THROW(posted = WithoutMemory([&] { return PostMessageA(window, WM_USER, 1, 2); }));
  MSG msg{};
  EXPECT_EQ(PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_REMOVE), posted);

  // display input waiting to become messages
  standin::InputEvent move;
  move.type = standin::InputEvent::MouseMove;
  move.x = 5;
  move.y = 6;
  ASSERT_TRUE(standin::InjectInput(window, move));
  EXPECT_NO_THROW(WithoutMemory([&] { return PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE); }));

  HICON icon = reinterpret_cast<HICON>(1);
  EXPECT_NO_THROW(icon = WithoutMemory([] { return LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(101)); }));
  EXPECT_EQ(icon, nullptr);
  EXPECT_NE(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(101)), nullptr);

  standin::CaptureMessageBoxes(true);
  int answer = IDOK;
  EXPECT_NO_THROW(answer = WithoutMemory([] { return MessageBoxA(nullptr, "text", "caption", MB_OK); }));
  EXPECT_EQ(answer, 0);
  DestroyWindow(window);
}

TEST(OutOfMemory, Direct3DCreate9GivesNull) {
  IDirect3D9* direct3d = reinterpret_cast<IDirect3D9*>(1);
  EXPECT_NO_THROW(direct3d = WithoutMemory([] { return Direct3DCreate9(D3D_SDK_VERSION); }));
  EXPECT_EQ(direct3d, nullptr);
}

class OutOfMemoryDevice : public DeviceFixture {};

TEST_F(OutOfMemoryDevice, CallsThatAllocateGiveOutOfMemory) {
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Direction = {0.0f, 0.0f, 1.0f};
  HRESULT result = D3D_OK;
  EXPECT_NO_THROW(result = WithoutMemory([&] { return device->SetLight(3, &light); }));
  EXPECT_EQ(result, E_OUTOFMEMORY);
  EXPECT_NO_THROW(result = WithoutMemory([&] { return device->LightEnable(4, TRUE); }));
  EXPECT_EQ(result, E_OUTOFMEMORY);
  EXPECT_EQ(device->SetLight(3, &light), D3D_OK);

  // more vertices than the device has processed so far
  struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
  };
  const std::vector<Vertex> vertices(3000, Vertex{10.0f, 10.0f, 0.5f, 1.0f, 0xFFFFFFFFu});
  std::vector<WORD> indices(3000);
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<WORD>(i);
  ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_NO_THROW(result = WithoutMemory([&] {
                    return device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1000, vertices.data(), sizeof(Vertex));
                  }));
  EXPECT_EQ(result, E_OUTOFMEMORY);
  EXPECT_NO_THROW(result = WithoutMemory([&] {
                    return device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3000, 1000, indices.data(),
                                                          D3DFMT_INDEX16, vertices.data(), sizeof(Vertex));
                  }));
  EXPECT_EQ(result, E_OUTOFMEMORY);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1000, vertices.data(), sizeof(Vertex)), D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);

  // the frame is drawn in the window's own: presenting it takes no memory
  EXPECT_NO_THROW(result = WithoutMemory([&] { return device->Present(nullptr, nullptr, nullptr, nullptr); }));
  EXPECT_EQ(result, D3D_OK);
  EXPECT_EQ(standin::PresentCount(window), 1u);
  EXPECT_EQ(standin::LastPresentedFrame(window).width, 160);
  EXPECT_FALSE(standin::LastPresentedFrame(window).complete) << "draws that found no memory are missing";
}

// Whichever call met memory that ran out while a frame was drawn (checked by
// the caller or not), the device presents that frame marked incomplete; the
// next frame drawn in full is complete again.
TEST_F(OutOfMemoryDevice, AFrameMemoryRanOutForIsPresentedIncomplete) {
  struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
  };
  const std::vector<Vertex> vertices(300, Vertex{10.0f, 10.0f, 0.5f, 1.0f, 0xFFFFFFFFu});
  ID3DXFont* font = nullptr;
  ASSERT_EQ(D3DXCreateFontA(device, 15, 0, FW_NORMAL, 1, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS, DEFAULT_QUALITY,
                            DEFAULT_PITCH | FF_DONTCARE, "Arial", &font),
            D3D_OK);
  const D3DRECT rects[2] = {{0, 0, 10, 10}, {20, 20, 40, 40}};
  struct Case {
    const char* name;
    std::function<void()> call;  // run with every allocation failing
  };
  const Case cases[] = {
      {"a draw", [&] { device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 100, vertices.data(), sizeof(Vertex)); }},
      {"a clear of rectangles", [&] { device->Clear(2, rects, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0); }},
      {"text never drawn before", [&] {
         RECT rect{2, 2, 150, 60};
         font->DrawTextA(nullptr, "Tangents 7", -1, &rect, DT_LEFT | DT_NOCLIP, 0xFFFFFFFF);
       }},
      {"a light", [&] {
         D3DLIGHT9 light{};
         light.Type = D3DLIGHT_DIRECTIONAL;
         light.Direction = {0.0f, 0.0f, 1.0f};
         device->SetLight(7, &light);
       }},
  };
  ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
  auto frame = [&](const std::function<void()>& call) {
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_NO_THROW(call());
    EXPECT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    return standin::LastPresentedFrame(window).complete;
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(frame([&] { WithoutMemory([&] { c.call(); }); })) << c.name;
    EXPECT_TRUE(frame(c.call)) << c.name << ", with memory";
  }
  font->Release();
}

// The window takes its pixels back (it goes) while memory is out: the device
// finds no room for a buffer of its own, so it keeps no back buffer. It
// draws nothing more, reads back nothing, and says so when it presents.
TEST_F(OutOfMemoryDevice, ABackBufferLostWithTheWindowsPixelsFailsPresents) {
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0), D3D_OK);
  ASSERT_EQ(standin::ReadBackBuffer(device).At(3, 3), 0xFF102030u);
  BOOL destroyed = FALSE;
  EXPECT_NO_THROW(destroyed = WithoutMemory([&] { return DestroyWindow(window); }));
  ASSERT_TRUE(destroyed);
  window = nullptr;
  EXPECT_TRUE(standin::ReadBackBuffer(device).pixels.empty());
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF405060u, 1.0f, 0), D3D_OK);
  EXPECT_TRUE(standin::ReadBackBuffer(device).pixels.empty());
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), E_OUTOFMEMORY);
}

TEST_F(OutOfMemoryDevice, MeshAndFontCreationFail) {
  ID3DXMesh* mesh = nullptr;
  HRESULT result = D3D_OK;
  EXPECT_NO_THROW(result = WithoutMemory([&] {
                    return D3DXCreateMeshFVF(10, 30, D3DXMESH_SYSTEMMEM, D3DFVF_XYZ, device, &mesh);
                  }));
  EXPECT_EQ(result, E_OUTOFMEMORY);
  EXPECT_EQ(mesh, nullptr);

  ID3DXFont* font = nullptr;
  EXPECT_NO_THROW(result = WithoutMemory([&] {
                    return D3DXCreateFontA(device, 15, 0, FW_NORMAL, 1, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                           DEFAULT_QUALITY, FIXED_PITCH, "Arial", &font);
                  }));
  EXPECT_TRUE(FAILED(result));
  EXPECT_EQ(font, nullptr);
  EXPECT_EQ(standin::Objects(standin::Kind::Font).live(), 0u);
}

// A character is rendered when first drawn: without room for it the draw
// draws nothing, and the next one renders it as a font that never failed does.
TEST_F(OutOfMemoryDevice, TextWhoseCharactersFindNoRoomDrawsNothingUntilThereIsRoom) {
  auto makeFont = [&] {
    ID3DXFont* font = nullptr;
    EXPECT_EQ(D3DXCreateFontA(device, 15, 0, FW_BOLD, 1, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS, DEFAULT_QUALITY,
                              DEFAULT_PITCH | FF_DONTCARE, "Arial", &font),
              D3D_OK);
    return font;
  };
  auto draw = [&](ID3DXFont* font) {
    RECT rect{2, 2, 150, 60};
    return font->DrawTextA(nullptr, "Frame 42", -1, &rect, DT_LEFT | DT_NOCLIP, 0xFFFFFFFF);
  };
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
  const standin::Frame blank = BackBuffer();
  ID3DXFont* font = makeFont();
  ASSERT_NE(font, nullptr);
  int height = -1;
  EXPECT_NO_THROW(height = WithoutMemory([&] { return draw(font); }));
  EXPECT_EQ(height, 0);
  EXPECT_EQ(BackBuffer().pixels, blank.pixels);
  EXPECT_EQ(draw(font), 15);
  const standin::Frame drawn = BackBuffer();
  EXPECT_NE(drawn.pixels, blank.pixels);
  font->Release();  // the last of its kind: its glyphs go with it

  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
  ID3DXFont* fresh = makeFont();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(draw(fresh), 15);
  EXPECT_EQ(BackBuffer().pixels, drawn.pixels);
  fresh->Release();
}

// A 64x64 frame of blended draws in 16-pixel tiles, for the command list's
// out-of-room sweeps: `states` sets what the draws need beyond blending,
// `draw(device, i)` makes draw i (or only the state changes before it, when i
// is left out) and returns its result.
struct BlendedDraws {
  int draws;
  int threads;  // 0: the device's own choice
  DWORD fvf;
  std::function<void(IDirect3DDevice9*)> states;
  std::function<HRESULT(IDirect3DDevice9*, int, bool leftOut)> draw;
};

// The frame with every draw but those in `leftOut`, allocation `fail` failing
// once the draws start (none: UINT64_MAX); which draws failed come back in
// `failed`.
std::vector<uint32_t> DrawFrame(const BlendedDraws& frame, const std::vector<bool>& leftOut, uint64_t fail,
                                std::vector<bool>* failed) {
  standin::SetRasterThreads(frame.threads);
  standin::SetRasterTileSize(16);
  HWND window = standin::CreateMemoryWindow(64, 64);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS p = ViewerPresentation();
  IDirect3DDevice9* device = nullptr;
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device),
            D3D_OK);
  device->SetFVF(frame.fvf);
  if (frame.states) frame.states(device);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204060u, 1.0f, 0);
  device->BeginScene();
  if (fail != UINT64_MAX) standin::FailAllocation(fail);
  for (int i = 0; i < frame.draws; ++i) {
    const bool out = leftOut[static_cast<size_t>(i)];
    const HRESULT result = frame.draw(device, i, out);
    if (out) continue;
    if (failed) (*failed)[static_cast<size_t>(i)] = result != D3D_OK;
    if (result != D3D_OK && result != E_OUTOFMEMORY) ADD_FAILURE() << "draw " << i << ": " << result;
  }
  standin::StopFailingAllocations();
  device->EndScene();
  std::vector<uint32_t> pixels = standin::ReadBackBuffer(device).pixels;
  device->Release();
  d3d->Release();
  DestroyWindow(window);
  standin::SetRasterThreads(0);
  standin::ResetAll();
  return pixels;
}

// Every allocation of the frame failing in turn: the draws that fail are left
// out whole and the picture is the one drawn without them.
void ExpectFailedDrawsLeftOutWhole(const BlendedDraws& frame) {
  const std::vector<bool> none(static_cast<size_t>(frame.draws), false);
  int failures = 0;
  for (uint64_t n = 0;; ++n) {
    std::vector<bool> failed(static_cast<size_t>(frame.draws), false);
    const std::vector<uint32_t> drawn = DrawFrame(frame, none, n, &failed);
    if (!standin::AllocationRefused()) break;
    failures += std::find(failed.begin(), failed.end(), true) != failed.end() ? 1 : 0;
    EXPECT_EQ(drawn, DrawFrame(frame, failed, UINT64_MAX, nullptr)) << "allocation " << n;
  }
  EXPECT_GT(failures, 0);
}

// The command list out of room at each of its allocations in turn, in a frame
// of lines that join a run, lines that start one and triangles, all blended
// in 16-pixel tiles so that each spans several bins: a draw that fails is
// left out whole (in no tile, however many bins it had reached) and every
// other draw of the frame is drawn once, as on a frame made without it.
TEST(OutOfMemoryCommandList, AFailedDrawIsLeftOutOfEveryTileAndTheOthersStay) {
  struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
  };
  constexpr int kDraws = 12;
  // even draws: a line, each after another (a run) or after a triangle
  // (a new command); every third a triangle
  auto corners = [](int i) {
    const float a = 3.0f + 5.0f * static_cast<float>(i), b = 60.0f - 4.0f * static_cast<float>(i);
    const D3DCOLOR colour = 0x80000000u | (0x1F3F7Fu * static_cast<D3DCOLOR>(i + 1) & 0xFFFFFFu);
    return std::vector<Vertex>{{a, 2.0f, 0.5f, 1.0f, colour}, {b, 61.0f, 0.5f, 1.0f, colour},
                               {61.0f, a, 0.5f, 1.0f, colour}};
  };
  std::vector<std::vector<Vertex>> vertices;
  for (int i = 0; i < kDraws; ++i) vertices.push_back(corners(i));
  ExpectFailedDrawsLeftOutWhole(
      {kDraws, 0, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, nullptr, [&](IDirect3DDevice9* device, int i, bool leftOut) {
         if (leftOut) return D3D_OK;
         const std::vector<Vertex>& v = vertices[static_cast<size_t>(i)];
         return device->DrawPrimitiveUP(i % 3 == 2 ? D3DPT_TRIANGLELIST : D3DPT_LINELIST, 1, v.data(),
                                        sizeof(Vertex));
       }});
}

// The same for one-line draws of positions the device transforms, in runs
// long enough that the device takes them over as they are (their room made a
// chunk at a time, set up at the flush), on several threads: a line that finds
// no room is left out whole and every other one is drawn once.
TEST(OutOfMemoryCommandList, ALineTakenOverAsItIsThatFindsNoRoomIsLeftOutAndTheOthersStay) {
  struct Vertex {
    float x, y, z;
    D3DCOLOR colour;
  };
  // three runs of lines (a triangle between the first two, a state change
  // before the last), each past the length that takes lines over as they are
  constexpr int kDraws = 300;
  auto ends = [](int i) {
    const float t = static_cast<float>(i) / kDraws;
    const float a = -0.95f + 1.9f * t, b = 0.9f - 1.7f * static_cast<float>((i * 37) % kDraws) / kDraws;
    const D3DCOLOR colour = 0x80000000u | (0x1F3F7Fu * static_cast<D3DCOLOR>(i + 1) & 0xFFFFFFu);
    return std::vector<Vertex>{{a, -0.9f, 0.5f, colour}, {b, 0.95f - t, 0.5f, colour}, {0.9f, a, 0.5f, colour}};
  };
  std::vector<std::vector<Vertex>> vertices;
  for (int i = 0; i < kDraws; ++i) vertices.push_back(ends(i));
  ExpectFailedDrawsLeftOutWhole(
      {kDraws, 4, D3DFVF_XYZ | D3DFVF_DIFFUSE,
       [](IDirect3DDevice9* device) { device->SetRenderState(D3DRS_LIGHTING, FALSE); },
       [&](IDirect3DDevice9* device, int i, bool leftOut) {
         if (i == 220) device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
         if (leftOut) return D3D_OK;
         const std::vector<Vertex>& v = vertices[static_cast<size_t>(i)];
         return device->DrawPrimitiveUP(i == 110 ? D3DPT_TRIANGLELIST : D3DPT_LINELIST, 1, v.data(),
                                        sizeof(Vertex));
       }});
}

}  // namespace
