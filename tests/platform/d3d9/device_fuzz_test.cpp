// Random transforms, states and primitives, extreme values included (NaN,
// infinities, 1e30, denormals, zero w), on small and odd-sized back buffers.
// The device must neither crash, hang nor touch memory outside its buffers
// (CI runs this under AddressSanitizer), must keep the X byte of every pixel
// and must draw nothing at all when every corner it is given is not finite.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <d3d9.h>
#include <standin/device_testing.h>
#include <standin/testing.h>
#include <standin/window_testing.h>

namespace {

// The test's last part picks its corners from index 15 on, so the three values that are not finite
// must stay last, at 15, 16 and 17.
constexpr float kExtremes[] = {
    0.0f,   -0.0f, 1.0f,  -1.0f, 0.5f,  1e30f, -1e30f, 3e38f, -3e38f, 1e-40f /* denormal */,
    1e-30f, 1e6f,  -1e6f, 2048.0f, 65536.0f, std::numeric_limits<float>::infinity(),
    -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
};

// One seeded engine feeds every choice, so adding or removing a single draw shifts all the values
// that come after it.
class Fuzzer {
 public:
  explicit Fuzzer(unsigned seed) : random_(seed) {}

  // A quarter of the results come from the extremes table, the rest evenly from three finite
  // ranges.
  float Number() {
    switch (Pick(4)) {
      case 0: return kExtremes[Pick(sizeof kExtremes / sizeof kExtremes[0])];
      case 1: return std::uniform_real_distribution<float>(-2.0f, 2.0f)(random_);
      case 2: return std::uniform_real_distribution<float>(-100.0f, 100.0f)(random_);
      default: return std::uniform_real_distribution<float>(-1.0f, 70.0f)(random_);  // screen-ish
    }
  }
  // Gives 0 to n - 1; n must not be 0, as it is the divisor of the remainder.
  unsigned Pick(size_t n) { return static_cast<unsigned>(random_() % n); }
  DWORD Bits() { return static_cast<DWORD>(random_()); }

  D3DMATRIX Matrix() {
    D3DMATRIX m{};
    const unsigned kind = Pick(3);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        if (kind == 0) m.m[r][c] = r == c ? 1.0f : 0.0f;                 // identity
        else if (kind == 1) m.m[r][c] = Pick(3) == 0 ? Number() : (r == c ? 1.0f : 0.0f);
        else m.m[r][c] = Number();
      }
    // Vectors are rows here, so w comes out of the last column: x*m[0][3] + y*m[1][3] + z*m[2][3]
    // + m[3][3]. With the last two terms gone, w is 0 wherever the first two entries are still the
    // identity's zeros.
    if (kind != 0 && Pick(4) == 0) m.m[3][3] = 0.0f, m.m[2][3] = 0.0f;    // w of zero
    return m;
  }

 private:
  std::mt19937 random_;
};

// A vertex wide enough for every layout tried: 4 position floats, a normal,
// two colours and two texture sets of up to 4 floats.
struct AnyVertex {
  // The longest layout below, a position, a normal and texture sets of 2, 3 and 3 floats, takes 56
  // of these 68 bytes.
  float data[4 + 3 + 2 + 8];
};

TEST(DeviceFuzz, RandomDrawsStayInsideTheirBuffers) {
  Fuzzer fuzz(20240611u);
  const int sizes[][2] = {{1, 1}, {3, 7}, {17, 5}, {64, 48}, {2, 33}};
  const DWORD layouts[] = {
      D3DFVF_XYZ | D3DFVF_DIFFUSE,
      D3DFVF_XYZRHW | D3DFVF_DIFFUSE,
      D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX3 | D3DFVF_TEXCOORDSIZE3(1) | D3DFVF_TEXCOORDSIZE3(2),
      D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR,
      D3DFVF_XYZ,
      D3DFVF_XYZRHW | D3DFVF_SPECULAR | D3DFVF_TEX1,
  };
  const D3DRENDERSTATETYPE states[] = {D3DRS_ZENABLE,      D3DRS_FILLMODE,       D3DRS_CULLMODE,
                                       D3DRS_LIGHTING,     D3DRS_AMBIENT,        D3DRS_ALPHABLENDENABLE,
                                       D3DRS_SRCBLEND,     D3DRS_DESTBLEND,      D3DRS_ZWRITEENABLE,
                                       D3DRS_ZFUNC,        D3DRS_SHADEMODE,      D3DRS_SPECULARENABLE,
                                       D3DRS_NORMALIZENORMALS};

  // Each size gets a new device, but the fuzzer runs on, so no two sizes see the same sequence.
  for (const auto& size : sizes) {
    HWND window = standin::CreateMemoryWindow(size[0], size[1]);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    // The back buffer's size is left at zero, which for a windowed device means the window's
    // client size; the pixel count checked below relies on it.
    D3DPRESENT_PARAMETERS params{};
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.Windowed = TRUE;
    params.EnableAutoDepthStencil = TRUE;
    params.AutoDepthStencilFormat = D3DFMT_D16;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params,
                                &device),
              D3D_OK);
    // Enough for the largest draws below: 12 separate triangles read 36 vertices, and 18 indexed
    // ones read 54 indices.
    std::vector<AnyVertex> vertices(40);
    std::vector<WORD> indices(60);

    // States, transforms and lights are not reset between iterations, so each draw runs under
    // whatever mix the earlier ones left.
    for (int iteration = 0; iteration < 600; ++iteration) {
      // state
      for (int k = fuzz.Pick(4); k > 0; --k) {
        const D3DRENDERSTATETYPE state = states[fuzz.Pick(sizeof states / sizeof states[0])];
        // Three times in four a small value from 0 to 8, which many of these states have a meaning
        // for; otherwise any 32 bits.
        const DWORD value = fuzz.Pick(4) == 0 ? fuzz.Bits() : fuzz.Pick(9);
        device->SetRenderState(state, value);
      }
      if (fuzz.Pick(3) == 0) {
        const D3DMATRIX m = fuzz.Matrix();
        const D3DTRANSFORMSTATETYPE which[] = {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION};
        device->SetTransform(which[fuzz.Pick(3)], &m);
      }
      if (fuzz.Pick(5) == 0) {
        D3DLIGHT9 light{};
        light.Type = static_cast<D3DLIGHTTYPE>(1 + fuzz.Pick(3));
        light.Diffuse = {fuzz.Number(), 1, 1, 1};
        light.Ambient = {0.2f, fuzz.Number(), 0.2f, 0};
        light.Specular = {1, 1, fuzz.Number(), 0};
        light.Position = {fuzz.Number(), fuzz.Number(), fuzz.Number()};
        light.Direction = {fuzz.Number(), fuzz.Number(), fuzz.Number()};
        light.Range = fuzz.Number();
        light.Attenuation0 = fuzz.Number(), light.Attenuation1 = fuzz.Number(), light.Attenuation2 = fuzz.Number();
        light.Theta = fuzz.Number(), light.Phi = fuzz.Number(), light.Falloff = fuzz.Number();
        device->SetLight(fuzz.Pick(3), &light);
        // The index is picked apart from the one above, so a light can be switched on that was
        // never set.
        device->LightEnable(fuzz.Pick(3), fuzz.Pick(2));
        D3DMATERIAL9 material{};
        material.Diffuse = {fuzz.Number(), 1, 0.5f, fuzz.Number()};
        material.Ambient = {1, fuzz.Number(), 1, 1};
        material.Specular = {1, 1, 1, 1};
        material.Power = fuzz.Number();
        device->SetMaterial(&material);
      }
      if (fuzz.Pick(10) == 0) {
        const UINT x = fuzz.Pick(static_cast<size_t>(size[0])), y = fuzz.Pick(static_cast<size_t>(size[1]));
        // The extent is picked from what is left beyond the corner, so the viewport fits the
        // target and must be accepted: 17 wide with x at 5 leaves a width of 1 to 12.
        D3DVIEWPORT9 vp{x, y, 1 + fuzz.Pick(static_cast<size_t>(size[0]) - x),
                        1 + fuzz.Pick(static_cast<size_t>(size[1]) - y), 0.0f, 1.0f};
        EXPECT_EQ(device->SetViewport(&vp), D3D_OK);
      }
      device->SetTextureStageState(0, D3DTSS_COLOROP, 1 + fuzz.Pick(4));

      // primitives
      const DWORD fvf = layouts[fuzz.Pick(sizeof layouts / sizeof layouts[0])];
      device->SetFVF(fvf);
      for (AnyVertex& v : vertices) {
        for (float& f : v.data) f = fuzz.Number();
        if (fuzz.Pick(2) == 0) {
          // colours as colours, not as floats
          const DWORD c = fuzz.Bits();
          // Float 7 is byte 28, the specular colour behind a position, a normal and a diffuse
          // colour; float 4 is byte 16, the colour right after an XYZRHW position.
          std::memcpy(&v.data[7], &c, sizeof c);
          std::memcpy(&v.data[4], &c, sizeof c);
        }
      }
      // One index in five is any 16-bit value, mostly far beyond the 40 vertices; the others name
      // a real vertex.
      for (WORD& i : indices) i = static_cast<WORD>(fuzz.Pick(5) == 0 ? fuzz.Bits() : fuzz.Pick(vertices.size()));
      const auto type = static_cast<D3DPRIMITIVETYPE>(1 + fuzz.Pick(6));
      device->BeginScene();
      device->DrawPrimitiveUP(type, 1 + fuzz.Pick(12), vertices.data(), sizeof(AnyVertex));
      // The declared vertex range stays inside the array: it starts at 2 at most and spans at most
      // 37, so it ends by 39 of 40. The indices themselves need not keep to it.
      device->DrawIndexedPrimitiveUP(type, fuzz.Pick(3), 1 + fuzz.Pick(vertices.size() - 3), 1 + fuzz.Pick(18),
                                     indices.data(), D3DFMT_INDEX16, vertices.data(), sizeof(AnyVertex));
      device->EndScene();
      if (fuzz.Pick(50) == 0) {
        // Left and top can lie far outside the target, and the left edge is often to the right of
        // the right one, so the rectangle may be inverted or empty.
        const D3DRECT rect{static_cast<LONG>(fuzz.Bits()), -5, 3, static_cast<LONG>(fuzz.Pick(100))};
        device->Clear(1, &rect, D3DCLEAR_TARGET, fuzz.Bits(), 1.0f, 0);
      }
    }

    const standin::Frame frame = standin::ReadBackBuffer(device);
    ASSERT_EQ(frame.pixels.size(), static_cast<size_t>(size[0]) * size[1]);
    // This must hold although the clears above pass random top bytes and blending may have been
    // on.
    for (uint32_t p : frame.pixels) ASSERT_EQ(p >> 24, 0xFFu) << "the X byte is kept";

    // whatever the states left, corners that are not finite draw nothing
    D3DVIEWPORT9 whole{0, 0, static_cast<DWORD>(size[0]), static_cast<DWORD>(size[1]), 0.0f, 1.0f};
    // A clear without rectangles fills only the viewport, so a small one left by the loop would
    // keep old pixels outside it and fail the comparison below.
    device->SetViewport(&whole);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF123456, 1.0f, 0);
    for (AnyVertex& v : vertices) {
      // Four floats cover x, y, z and rhw; in the XYZ layout the fourth is read as the diffuse
      // colour instead.
      for (int k = 0; k < 4; ++k) v.data[k] = kExtremes[15 + fuzz.Pick(3)];
    }
    for (DWORD fvf : {DWORD{D3DFVF_XYZ | D3DFVF_DIFFUSE}, DWORD{D3DFVF_XYZRHW | D3DFVF_DIFFUSE}}) {
      device->SetFVF(fvf);
      device->BeginScene();
      // Types 1 to 6 run from point list to triangle fan; 10 primitives read at most 30 of the 40
      // vertices.
      for (int type = 1; type <= 6; ++type) {
        device->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(type), 10, vertices.data(), sizeof(AnyVertex));
      }
      device->EndScene();
    }
    for (uint32_t p : standin::ReadBackBuffer(device).pixels) ASSERT_EQ(p, 0xFF123456u);

    // The device holds a reference to the object that made it, so it has to go first for both
    // counts to reach 0.
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(d3d->Release(), 0u);
  }
  EXPECT_EQ(standin::Objects(standin::Kind::Device).live(), 0u);
}

}  // namespace
