// The software device's private parts, shared by device.cpp (objects, state,
// clear, present) and device_pipeline.cpp (the viewport mapping, vertex
// processing, lighting, clipping, primitive assembly); both record into the
// frame's command list (command_list.h), drawn tile by tile.
// Nothing outside platform/src/d3d9/ includes this.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

#include "d3d9.h"
#include "d3d9/command_list.h"
#include "d3d9/vertex_layout.h"

namespace standin::device {

// ---------------------------------------------------------------------------
// All state of one device.
constexpr int kRenderStateCount = 256;
constexpr int kTextureStages = 8;
constexpr int kTextureStageStateCount = 33;
constexpr int kMaxActiveLights = 8;

struct LightSlot {
  D3DLIGHT9 light{};
  bool enabled = false;
};

// What the pipeline derives from the state; rebuilt on the first draw after a
// change, so draws in a row with unchanged state pay nothing for it.
struct DerivedState {
  bool valid = false;
  D3DMATRIX worldView{};
  D3DMATRIX worldViewProjection{};
  float normalMatrix[3][3]{};  // inverse transpose of world-view, rows
  struct ActiveLight {
    D3DLIGHTTYPE type;
    float position[3];   // camera space
    float direction[3];  // camera space, unit, towards the light for directional lights
    float spotDirection[3];
    D3DCOLORVALUE diffuse, specular, ambient;
    float range, falloff, a0, a1, a2, cosHalfTheta, cosHalfPhi;
  };
  ActiveLight lights[kMaxActiveLights]{};
  int lightCount = 0;
  bool lighting = false;
  bool specular = false;
  bool normalize = false;
  // colour combination at stage 0 for primitives without a texture
  bool squareColor = false;
  bool squareAlpha = false;
  PixelState pixel;  // bound in the command list with its kernels
  DWORD cullMode = D3DCULL_CCW;
  DWORD fillMode = D3DFILL_SOLID;
  // The viewport as vertex processing maps into it, made by MapViewport
  // whenever the viewport is set (not with the rest, which waits for a
  // draw): everything from the viewport to the screen reads it from here.
  using Screen = ScreenMapping;
  Screen screen{};
};

class Direct3D;

class Device final : public IDirect3DDevice9 {
 public:
  Device(Direct3D* direct3d, HWND window, const D3DPRESENT_PARAMETERS& params);
  ~Device() override;

  // IUnknown
  ULONG AddRef() override;
  ULONG Release() override;

  // IDirect3DDevice9
  HRESULT GetDirect3D(IDirect3D9** direct3d) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                DWORD stencil) override;
  HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                  const RGNDATA* dirtyRegion) override;
  HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
  HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
  HRESULT SetMaterial(const D3DMATERIAL9* material) override;
  HRESULT GetMaterial(D3DMATERIAL9* material) override;
  HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
  HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
  HRESULT LightEnable(DWORD index, BOOL enable) override;
  HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
  HRESULT SetFVF(DWORD fvf) override;
  HRESULT GetFVF(DWORD* fvf) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount,
                          const void* vertexData, UINT vertexStride) override;
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT minVertexIndex,
                                 UINT numVertices, UINT primitiveCount, const void* indexData,
                                 D3DFORMAT indexDataFormat, const void* vertexData,
                                 UINT vertexStride) override;

  // for the tests' read-back: the back buffer with everything recorded drawn
  const uint32_t* DrawnPixels() {
    commands_.Flush();
    return Color();
  }
  // The back buffer's pixels: the window's own while it lends them, else
  // ours; null when the window took its back and none could be made.
  uint32_t* Color() { return windowPixels_ ? windowPixels_ : color_.empty() ? nullptr : color_.data(); }
  // The window lets its pixels go: what was drawn in them moves into ours,
  // unless the frame was taken with them (`keep` false): then no back
  // buffer is left, and none is made.
  static void WindowPixelsGone(void* device, bool keep);
  int Width() const { return width_; }
  int Height() const { return height_; }

  // device_pipeline.cpp
  void MapViewport();
  void UpdateDerivedState();
  // The back buffer, its depth buffer and the viewport's scissor, as the
  // raster takes them; bound in the command list whenever one of them moves.
  RenderTarget Target();
  void BindTarget() { commands_.BindTarget(Target()); }
  void ProcessVertices(const BYTE* data, UINT stride, UINT first, UINT count);
  // vertices [begin, end) of those ProcessVertices takes (a job's share)
  void ProcessVertexRange(const BYTE* data, UINT stride, UINT first, UINT begin, UINT end);
  static void ProcessVerticesJob(void* context, int index);
  // indices: null (the vertices in order), or 16-bit or (wideIndices) 32-bit ones
  void DrawProcessed(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* indices, bool wideIndices,
                     UINT minIndex, UINT vertexCount);
  // One unlit line with both ends well inside the clip volume, the frame
  // vectors' kind; false when it needs the general path.
  bool DrawOneLine(const BYTE* data, UINT stride);

  // The state, public to the pipeline in this file group only.
  ULONG refs_ = 1;
  Direct3D* direct3d_;
  HWND window_;
  D3DPRESENT_PARAMETERS params_;
  int width_;
  int height_;
  // the back buffer: the window's pixels while it lends them, else the
  // device's own (empty while the window lends)
  uint32_t* windowPixels_ = nullptr;
  std::vector<uint32_t> color_;
  std::vector<uint16_t> depth_;
  bool inScene_ = false;
  D3DVIEWPORT9 viewport_{};
  DWORD renderStates_[kRenderStateCount]{};
  DWORD stageStates_[kTextureStages][kTextureStageStateCount]{};
  IDirect3DBaseTexture9* textures_[kTextureStages]{};
  D3DMATRIX view_{}, projection_{};
  D3DMATRIX world_[256]{};
  D3DMATRIX textureTransforms_[8]{};
  D3DMATERIAL9 material_{};
  std::map<DWORD, LightSlot> lights_;
  DWORD fvf_ = 0;
  internal::VertexLayout layout_;
  bool layoutDrawable_ = false;  // XYZ or XYZRHW, and no normal with XYZRHW
  DerivedState derived_;
  // paced presents: when the last one went out
  std::chrono::steady_clock::time_point lastPresent_{};
  bool hasPresented_ = false;
  // the stand-in's count of allocations that found no memory at the last
  // present (or at creation): a frame presented after it moved is incomplete
  uint64_t outOfMemoryAtPresent_ = internal::OutOfMemoryCount();

  // vertices after transform and lighting, reused from draw to draw
  struct ProcessedVertex {
    float cx, cy, cz, cw;  // clip space (screen space for XYZRHW, w = 1)
    float r, g, b, a;      // 0..255
    float sx, sy, sz;      // screen, valid when `outcode` is 0
    unsigned outcode;      // planes outside, kInvalid when not finite
  };
  std::vector<ProcessedVertex> processed_;
  // which of a large draw's triangles may draw, found on the drawing threads
  std::vector<uint8_t> keep_;

  // what one-line draws handed over as they are go through: made from
  // derived_ when its version (counting every rebuild and viewport) moved
  uint64_t transformVersion_ = 1;
  uint64_t lineTransformVersion_ = 0;
  LineTransform lineTransform_{};

  // the frame's draws and clears, drawn when the target is read
  CommandList commands_;
};

}  // namespace standin::device
