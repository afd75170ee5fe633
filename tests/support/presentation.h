// The presentation parameters the viewer creates its device with
// (src/draw/device_setup.cpp), for tests and benchmarks that make a device
// of their own: windowed, the back buffer sized from the window in the
// display's X8R8G8B8, one back buffer, the discard swap effect and a 16-bit
// depth buffer.
#pragma once

#include <d3d9.h>

inline D3DPRESENT_PARAMETERS ViewerPresentation() {
  D3DPRESENT_PARAMETERS parameters{};
  parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
  parameters.BackBufferCount = 1;
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  parameters.Windowed = TRUE;
  parameters.EnableAutoDepthStencil = TRUE;
  parameters.AutoDepthStencilFormat = D3DFMT_D16;
  parameters.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
  return parameters;
}
