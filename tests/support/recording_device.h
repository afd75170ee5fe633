// A device that draws nothing and remembers what it was asked: every call as
// one line of text, its reference count, the layout last set, the transforms,
// lights and materials set, and every user-pointer draw with what it drew. It
// lets the mesh layer and a frame be checked call by call, apart from the
// software rasteriser.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <d3d9.h>

// printf into a std::string, for call lines
inline std::string Format(const char* format, ...) {
  char text[160];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return text;
}

// One DrawPrimitiveUP, its vertices copied: the caller's array lives on its
// stack only for the call.
struct RecordedDraw {
  D3DPRIMITIVETYPE type;
  UINT primitives;
  UINT stride;
  std::vector<unsigned char> bytes;
  template <typename Vertex>
  Vertex At(size_t i) const {
    Vertex vertex;
    std::memcpy(&vertex, bytes.data() + i * stride, sizeof vertex);
    return vertex;
  }
};

// One DrawIndexedPrimitiveUP.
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

  HRESULT GetDirect3D(IDirect3D9**) override {
    Log("GetDirect3D");
    return D3DERR_INVALIDCALL;
  }
  HRESULT BeginScene() override { return Log("BeginScene"); }
  HRESULT EndScene() override { return Log("EndScene"); }
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z,
                DWORD stencil) override {
    return Log(Format("Clear %lu %s %lu 0x%08lx %g %lu", (unsigned long)count, rects ? "rects" : "null",
                      (unsigned long)flags, (unsigned long)colour, z, (unsigned long)stencil));
  }
  HRESULT Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty) override {
    const bool allNull = !source && !dest && !window && !dirty;
    return Log(allNull ? "Present null null null null" : "Present with arguments");
  }
  HRESULT SetViewport(const D3DVIEWPORT9*) override { return Log("SetViewport"); }
  HRESULT GetViewport(D3DVIEWPORT9*) override { return Log("GetViewport"); }
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override {
    transforms.push_back({state, *matrix});
    return Log(Format("SetTransform %d", static_cast<int>(state)));
  }
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override { return Log("GetTransform"); }
  HRESULT SetMaterial(const D3DMATERIAL9* material) override {
    materials.push_back(*material);
    return Log("SetMaterial");
  }
  HRESULT GetMaterial(D3DMATERIAL9*) override { return Log("GetMaterial"); }
  HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override {
    lights.push_back(*light);
    return Log(Format("SetLight %lu", (unsigned long)index));
  }
  HRESULT GetLight(DWORD, D3DLIGHT9*) override { return Log("GetLight"); }
  HRESULT LightEnable(DWORD index, BOOL enable) override {
    return Log(Format("LightEnable %lu %d", (unsigned long)index, enable));
  }
  HRESULT GetLightEnable(DWORD, BOOL*) override { return Log("GetLightEnable"); }
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
    return Log(Format("SetRenderState %d 0x%lx", static_cast<int>(state), (unsigned long)value));
  }
  HRESULT GetRenderState(D3DRENDERSTATETYPE, DWORD*) override { return Log("GetRenderState"); }
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override {
    return Log(Format("SetTexture %lu %s", (unsigned long)stage, texture ? "texture" : "null"));
  }
  HRESULT GetTexture(DWORD, IDirect3DBaseTexture9**) override { return Log("GetTexture"); }
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
    return Log(Format("SetTextureStageState %lu %d %lu", (unsigned long)stage, static_cast<int>(type),
                      (unsigned long)value));
  }
  HRESULT GetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD*) override {
    return Log("GetTextureStageState");
  }
  HRESULT SetFVF(DWORD value) override {
    fvf = value;
    return Log(Format("SetFVF 0x%lx", (unsigned long)value));
  }
  HRESULT GetFVF(DWORD* value) override {
    *value = fvf;
    return Log("GetFVF");
  }
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitives, const void* vertexData, UINT stride) override {
    const size_t count = type == D3DPT_LINELIST ? primitives * 2 : type == D3DPT_TRIANGLEFAN ? primitives + 2 : 0;
    const auto* bytes = static_cast<const unsigned char*>(vertexData);
    draws.push_back({type, primitives, stride, std::vector<unsigned char>(bytes, bytes + count * stride)});
    return Log(Format("DrawPrimitiveUP %d %u %u", static_cast<int>(type), primitives, stride));
  }
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                 UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                 const void* vertexData, UINT stride) override {
    IndexedDraw draw{type, minVertexIndex, numVertices, primitiveCount, {}, indexFormat, vertexData, stride, fvf};
    draw.indices.resize(static_cast<size_t>(primitiveCount) * 3);
    std::memcpy(draw.indices.data(), indexData, draw.indices.size() * sizeof(WORD));
    indexedDraws.push_back(draw);
    return Log("DrawIndexedPrimitiveUP");
  }

  ULONG references = 1;
  DWORD fvf = 0;
  std::vector<std::string> calls;  // one line per call, in order
  std::vector<std::pair<D3DTRANSFORMSTATETYPE, D3DMATRIX>> transforms;
  std::vector<D3DLIGHT9> lights;
  std::vector<D3DMATERIAL9> materials;
  std::vector<RecordedDraw> draws;  // user-pointer draws only: vertices of line lists and fans
  std::vector<IndexedDraw> indexedDraws;

 private:
  HRESULT Log(const std::string& call) {
    calls.push_back(call);
    return D3D_OK;
  }
};
