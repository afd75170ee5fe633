// The device reads vertices by their layout code: which codes it draws, how
// short a stride may be, and where in a vertex it finds the colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "device_fixture.h"

namespace {

// Room for the largest vertex below, zeroed: a position at the origin.
struct Bytes {
  unsigned char data[96] = {};
};

struct DrawCase {
  const char* name;
  DWORD fvf;
  UINT stride;
  HRESULT expected;
};
const DrawCase kDraws[] = {
    {"XYZ | DIFFUSE", D3DFVF_XYZ | D3DFVF_DIFFUSE, 16, D3D_OK},
    {"XYZ | DIFFUSE, stride one byte short", D3DFVF_XYZ | D3DFVF_DIFFUSE, 15, D3DERR_INVALIDCALL},
    {"XYZRHW | DIFFUSE", D3DFVF_XYZRHW | D3DFVF_DIFFUSE, 20, D3D_OK},
    {"XYZ, a stride longer than the vertex", D3DFVF_XYZ, 40, D3D_OK},
    {"tangent layout", TANGENT_LAYOUT, 56, D3D_OK},
    {"tangent layout, stride one byte short", TANGENT_LAYOUT, 55, D3DERR_INVALIDCALL},
    {"eight texture sets", D3DFVF_XYZ | D3DFVF_TEX8, 76, D3D_OK},
    {"eight texture sets, stride one byte short", D3DFVF_XYZ | D3DFVF_TEX8, 75, D3DERR_INVALIDCALL},
    // codes the device cannot draw, whatever the stride
    {"XYZRHW with a normal", D3DFVF_XYZRHW | D3DFVF_NORMAL, 96, D3DERR_INVALIDCALL},
    {"no position", D3DFVF_DIFFUSE, 96, D3DERR_INVALIDCALL},
    {"blend weights", 0x0006 | D3DFVF_DIFFUSE, 96, D3DERR_INVALIDCALL},
    {"XYZW", 0x4002, 96, D3DERR_INVALIDCALL},
    {"more than eight texture sets", D3DFVF_XYZ | 0x900, 96, D3DERR_INVALIDCALL},
    {"reserved bit", D3DFVF_XYZ | D3DFVF_RESERVED0, 96, D3DERR_INVALIDCALL},
};

class DeviceLayout : public DeviceFixture {
 protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    ViewerState.device->SetRenderState(D3DRS_LIGHTING, FALSE);
    ViewerState.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
  }
  HRESULT DrawPoint(DWORD fvf, const Bytes& vertex, UINT stride) {
    device->SetFVF(fvf);
    device->BeginScene();
    const HRESULT result = device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, vertex.data, stride);
    device->EndScene();
    return result;
  }
  static constexpr D3DCOLOR kBackground = 0xFF000000;
};

TEST_F(DeviceLayout, DrawsTheCodesItCanAndRefusesShortStrides) {
  const Bytes vertex;
  for (const DrawCase& c : kDraws) {
    EXPECT_EQ(DrawPoint(c.fvf, vertex, c.stride), c.expected) << c.name;
  }
}

// The diffuse colour sits after the position and whatever the code puts
// before it; a device that got an offset wrong shows black or another colour.
struct ColorCase {
  const char* name;
  DWORD fvf;
  UINT diffuse;  // byte offset, worked out by hand
};
const ColorCase kColors[] = {
    {"XYZ | DIFFUSE", D3DFVF_XYZ | D3DFVF_DIFFUSE, 12},
    {"XYZ | NORMAL | DIFFUSE", D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE, 24},
    {"XYZ | PSIZE | DIFFUSE", D3DFVF_XYZ | D3DFVF_PSIZE | D3DFVF_DIFFUSE, 16},
    {"XYZ | NORMAL | PSIZE | DIFFUSE | TEX2", D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_TEX2,
     28},
    {"XYZRHW | DIFFUSE", D3DFVF_XYZRHW | D3DFVF_DIFFUSE, 16},
    {"XYZRHW | PSIZE | DIFFUSE | SPECULAR", D3DFVF_XYZRHW | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_SPECULAR, 20},
};

TEST_F(DeviceLayout, ReadsTheDiffuseColourWhereTheCodePutsIt) {
  constexpr D3DCOLOR kColor = 0xFF3366CC;
  for (const ColorCase& c : kColors) {
    ViewerState.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
    Bytes vertex;
    // pixels on the screen, or a point in front of the eye with every transform the identity
    const bool onScreen = (c.fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
    const float position[4] = {onScreen ? 10.0f : 0.25f, onScreen ? 10.0f : 0.25f, 0.5f, 1.0f};
    std::memcpy(vertex.data, position, sizeof position);
    std::memcpy(vertex.data + c.diffuse, &kColor, sizeof kColor);
    ASSERT_EQ(DrawPoint(c.fvf, vertex, D3DXGetFVFVertexSize(c.fvf)), D3D_OK) << c.name;
    const standin::Frame frame = standin::ReadBackBuffer(ViewerState.device);
    EXPECT_EQ(std::count(frame.pixels.begin(), frame.pixels.end(), kColor), 1) << c.name;
  }
}

}  // namespace
