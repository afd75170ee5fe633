// Reading the target back on the stand-in: its read-back seam.
#include <standin/device_testing.h>

#include "scenes.h"

namespace differential {

bool ReadTarget(IDirect3DDevice9* device, std::vector<DWORD>* pixels, int* width, int* height) {
  const standin::Frame frame = standin::ReadBackBuffer(device);
  if (frame.width == 0) return false;
  *width = frame.width;
  *height = frame.height;
  pixels->assign(frame.pixels.begin(), frame.pixels.end());
  return true;
}

}  // namespace differential
