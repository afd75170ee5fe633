// The one device the D3DX harnesses make for all their inputs: on a memory
// window, windowed, with software vertex processing and, if asked, a 16-bit
// depth buffer. The Direct3D object is released at once; the device holds it.
#pragma once

#include <d3d9.h>
#include <standin/window_testing.h>

#include "fuzz_input.h"

inline IDirect3DDevice9* CreateFuzzDevice(int width, int height, bool depth) {
  HWND window = standin::CreateMemoryWindow(width, height);
  IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
  FUZZ_CHECK(window != nullptr && direct3d != nullptr, "no window or Direct3D object");
  D3DPRESENT_PARAMETERS params{};
  params.Windowed = TRUE;
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  if (depth) {
    params.EnableAutoDepthStencil = TRUE;
    params.AutoDepthStencilFormat = D3DFMT_D16;
  }
  IDirect3DDevice9* made = nullptr;
  FUZZ_CHECK(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                    &params, &made) == D3D_OK,
             "no device");
  direct3d->Release();
  return made;
}
