// Reading the target back on the real platform: the back buffer copied into
// a system-memory surface of the same format (GetRenderTargetData), then
// locked and read row by row at its pitch.
#include "scenes.h"

namespace differential {

bool ReadTarget(IDirect3DDevice9* device, std::vector<DWORD>* pixels, int* width, int* height) {
  IDirect3DSurface9* backBuffer = nullptr;
  if (device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer) != D3D_OK) return false;
  D3DSURFACE_DESC description{};
  backBuffer->GetDesc(&description);
  IDirect3DSurface9* copy = nullptr;
  bool read = false;
  if (device->CreateOffscreenPlainSurface(description.Width, description.Height, description.Format,
                                          D3DPOOL_SYSTEMMEM, &copy, nullptr) == D3D_OK) {
    D3DLOCKED_RECT locked{};
    if (device->GetRenderTargetData(backBuffer, copy) == D3D_OK &&
        copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
      *width = static_cast<int>(description.Width);
      *height = static_cast<int>(description.Height);
      pixels->resize(static_cast<size_t>(*width) * *height);
      for (int y = 0; y < *height; ++y) {
        const DWORD* row = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
        for (int x = 0; x < *width; ++x) (*pixels)[static_cast<size_t>(y) * *width + x] = row[x];
      }
      copy->UnlockRect();
      read = true;
    }
    copy->Release();
  }
  backBuffer->Release();
  return read;
}

}  // namespace differential
