// A device that draws nothing and remembers what it was asked: its reference
// count, the layout last set and every indexed user-pointer draw. It lets the
// mesh layer be checked call by call, apart from the software rasteriser.
#pragma once

#include <cstring>
#include <vector>

#include <d3d9.h>

struct IndexedDraw {
  D3DPRIMITIVETYPE type;
  UINT minVertexIndex;
  UINT numVertices;
  UINT primitiveCount;
  std::vector<WORD> indices;  // copied: the caller's array is not kept
  D3DFORMAT indexFormat;
  const void* vertices;
  UINT stride;
  DWORD fvf;  // the layout in force at the draw
};

class RecordingDevice final : public IDirect3DDevice9 {
 public:
  RecordingDevice() = default;
  ~RecordingDevice() override = default;
  RecordingDevice(const RecordingDevice&) = delete;
  RecordingDevice& operator=(const RecordingDevice&) = delete;

  // lives on the test's stack: the count is only watched, never acted on
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }

  HRESULT GetDirect3D(IDirect3D9**) override { return D3DERR_INVALIDCALL; }
  HRESULT BeginScene() override { return D3D_OK; }
  HRESULT EndScene() override { return D3D_OK; }
  HRESULT Clear(DWORD, const D3DRECT*, DWORD, D3DCOLOR, float, DWORD) override { return D3D_OK; }
  HRESULT Present(const RECT*, const RECT*, HWND, const RGNDATA*) override { return D3D_OK; }
  HRESULT SetViewport(const D3DVIEWPORT9*) override { return D3D_OK; }
  HRESULT GetViewport(D3DVIEWPORT9*) override { return D3D_OK; }
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return D3D_OK; }
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override { return D3D_OK; }
  HRESULT SetMaterial(const D3DMATERIAL9*) override { return D3D_OK; }
  HRESULT GetMaterial(D3DMATERIAL9*) override { return D3D_OK; }
  HRESULT SetLight(DWORD, const D3DLIGHT9*) override { return D3D_OK; }
  HRESULT GetLight(DWORD, D3DLIGHT9*) override { return D3D_OK; }
  HRESULT LightEnable(DWORD, BOOL) override { return D3D_OK; }
  HRESULT GetLightEnable(DWORD, BOOL*) override { return D3D_OK; }
  HRESULT SetRenderState(D3DRENDERSTATETYPE, DWORD) override { return D3D_OK; }
  HRESULT GetRenderState(D3DRENDERSTATETYPE, DWORD*) override { return D3D_OK; }
  HRESULT SetTexture(DWORD, IDirect3DBaseTexture9*) override { return D3D_OK; }
  HRESULT GetTexture(DWORD, IDirect3DBaseTexture9**) override { return D3D_OK; }
  HRESULT SetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD) override { return D3D_OK; }
  HRESULT GetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD*) override { return D3D_OK; }
  HRESULT SetFVF(DWORD value) override {
    fvf = value;
    return D3D_OK;
  }
  HRESULT GetFVF(DWORD* value) override {
    *value = fvf;
    return D3D_OK;
  }
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE, UINT, const void*, UINT) override { return D3D_OK; }
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                 UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                 const void* vertexData, UINT stride) override {
    IndexedDraw draw{type, minVertexIndex, numVertices, primitiveCount, {}, indexFormat, vertexData, stride, fvf};
    draw.indices.resize(static_cast<size_t>(primitiveCount) * 3);
    std::memcpy(draw.indices.data(), indexData, draw.indices.size() * sizeof(WORD));
    draws.push_back(draw);
    return D3D_OK;
  }

  ULONG references = 1;
  DWORD fvf = 0;
  std::vector<IndexedDraw> draws;
};
