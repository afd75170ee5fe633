// standin/window_testing.h — seams of the window layer: windows that present
// into memory, their frames, and the keyboard state without a display.
#pragma once

#include <cstdint>
#include <vector>

#include "../windows.h"

namespace standin {

// A frame as presented: X8R8G8B8 pixels, `width` per row, top row first.
struct Frame {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// A top-level window with no display behind it: its client area is
// width x height, a device created on it presents into memory, and it never
// waits for a display refresh. It takes messages like any window.
HWND CreateMemoryWindow(int width, int height, WNDPROC procedure = nullptr);

// The last frame presented into a window (empty before the first present).
Frame LastPresentedFrame(HWND window);
// How many frames have been presented into a window.
unsigned PresentCount(HWND window);

// Sets what GetKeyState reports for a virtual key, as if the key had been
// pressed or released before the last message was taken.
void SetKeyDown(int virtualKey, bool down);

}  // namespace standin
