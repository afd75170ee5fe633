// Device setup and teardown: the Direct3D object, a windowed device with a
// 16-bit depth buffer on the default adapter, the two render states that hold
// for the whole run, and the prepared mesh.
//
// Create releases nothing when it fails: whatever it made stays in
// ViewerState, and Destroy releases what is there, so Destroy is correct after
// a failure at any step and a second call does nothing.
#include "draw.h"

namespace {

constexpr const char* kFile = ".\\draw";

}  // namespace

bool Create(HWND window) {
  ViewerState.window = window;

  ViewerState.direct3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (ViewerState.direct3d == nullptr) {
    ShowError("Error Creating DirectX Object Instance", kFile, "Create", __LINE__);
    return false;
  }

  // The back buffer takes the desktop's pixel format.
  D3DDISPLAYMODE displayMode;
  ZeroMemory(&displayMode, sizeof(displayMode));
  if (ViewerState.direct3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &displayMode) != 0) {
    ShowError("Failed Getting Display Mode", kFile, "Create", __LINE__);
    return false;
  }

  // Width and height stay 0: a windowed device sizes its back buffer from the
  // window's client area.
  D3DPRESENT_PARAMETERS presentation;
  ZeroMemory(&presentation, sizeof(presentation));
  presentation.BackBufferWidth = 0;
  presentation.BackBufferHeight = 0;
  presentation.BackBufferFormat = displayMode.Format;
  presentation.BackBufferCount = 1;
  presentation.MultiSampleType = D3DMULTISAMPLE_NONE;
  presentation.MultiSampleQuality = 0;
  presentation.SwapEffect = D3DSWAPEFFECT_DISCARD;
  presentation.hDeviceWindow = nullptr;  // the focus window serves
  presentation.Windowed = TRUE;
  presentation.EnableAutoDepthStencil = TRUE;
  presentation.AutoDepthStencilFormat = D3DFMT_D16;
  presentation.Flags = 0;
  presentation.FullScreen_RefreshRateInHz = 0;
  presentation.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;

  if (ViewerState.direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                         D3DCREATE_SOFTWARE_VERTEXPROCESSING, &presentation,
                                         &ViewerState.device) != 0) {
    ShowError("Failed Creating Rendering Device", kFile, "Create", __LINE__);
    return false;
  }

  // Depth testing stays on for the whole run; every frame sets the cull mode
  // again, so this one only covers what is drawn before the first frame.
  ViewerState.device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  ViewerState.device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);

  if (!LoadMesh()) {
    ShowError("Problem Loading Mesh()", kFile, "Create", __LINE__);
    return false;
  }
  return true;
}

bool Destroy() {
  if (ViewerState.mesh != nullptr) {
    ForgetFrameView();
    ViewerState.mesh->Release();
    ViewerState.mesh = nullptr;
  }
  if (ViewerState.device != nullptr) {
    ViewerState.device->Release();
    ViewerState.device = nullptr;
  }
  if (ViewerState.direct3d != nullptr) {
    ViewerState.direct3d->Release();
    ViewerState.direct3d = nullptr;
  }
  return true;
}
