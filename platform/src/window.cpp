// Win32 windows for the stand-in.
//
// Provided so far: windows that present into memory (no display), their
// client rectangle and presented frames, the keyboard state seam and the
// tick count.
// Depends on: nothing but the C++ library.
#include <chrono>
#include <memory>
#include <vector>

#include "internal.h"
#include "standin/testing.h"
#include "standin/window_testing.h"

namespace {

struct Window {
  WNDPROC procedure = nullptr;
  int clientWidth = 0;
  int clientHeight = 0;
  bool presentsToMemory = false;
  standin::Frame lastFrame;
  unsigned presents = 0;
};

struct WindowLayer {
  std::vector<std::unique_ptr<Window>> windows;
  BYTE keyDown[256] = {};
};

WindowLayer& Layer() {
  static WindowLayer layer;
  return layer;
}

Window* FindWindow(HWND handle) {
  for (const auto& window : Layer().windows) {
    if (reinterpret_cast<HWND>(window.get()) == handle) return window.get();
  }
  return nullptr;
}

}  // namespace

namespace standin {

HWND CreateMemoryWindow(int width, int height, WNDPROC procedure) {
  auto window = std::make_unique<Window>();
  window->procedure = procedure;
  window->clientWidth = width;
  window->clientHeight = height;
  window->presentsToMemory = true;
  HWND handle = reinterpret_cast<HWND>(window.get());
  Layer().windows.push_back(std::move(window));
  return handle;
}

Frame LastPresentedFrame(HWND handle) {
  Window* window = FindWindow(handle);
  return window ? window->lastFrame : Frame{};
}

unsigned PresentCount(HWND handle) {
  Window* window = FindWindow(handle);
  return window ? window->presents : 0;
}

void SetKeyDown(int virtualKey, bool down) {
  Layer().keyDown[virtualKey & 0xff] = down ? 1 : 0;
}

}  // namespace standin

namespace standin::internal {

bool WindowClientSize(HWND handle, int* width, int* height) {
  Window* window = FindWindow(handle);
  if (!window) return false;
  *width = window->clientWidth;
  *height = window->clientHeight;
  return true;
}

bool PresentToWindow(HWND handle, const uint32_t* pixels, int width, int height) {
  Window* window = FindWindow(handle);
  if (!window) return false;
  window->lastFrame.width = width;
  window->lastFrame.height = height;
  window->lastFrame.pixels.assign(pixels, pixels + static_cast<size_t>(width) * height);
  ++window->presents;
  return true;
}

bool WindowPresentsToMemory(HWND handle) {
  Window* window = FindWindow(handle);
  return window && window->presentsToMemory;
}

bool CurrentDisplayMode(D3DDISPLAYMODE* mode) {
  // no display: the mode that memory windows present in
  mode->Width = 1024;
  mode->Height = 768;
  mode->RefreshRate = 60;
  mode->Format = D3DFMT_X8R8G8B8;
  return true;
}

}  // namespace standin::internal

SHORT WINAPI GetKeyState(int virtualKey) {
  // high bit (and so bit 0x80) while the key is down, as the real call
  return Layer().keyDown[virtualKey & 0xff] ? static_cast<SHORT>(0xFF80) : 0;
}

BOOL WINAPI GetClientRect(HWND handle, LPRECT rect) {
  int width = 0, height = 0;
  if (!rect || !standin::internal::WindowClientSize(handle, &width, &height)) return FALSE;
  rect->left = 0;
  rect->top = 0;
  rect->right = width;
  rect->bottom = height;
  return TRUE;
}

DWORD WINAPI GetTickCount(void) {
  DWORD manual = 0;
  if (standin::ManualTickCount(&manual)) return manual;
  using namespace std::chrono;
  const auto since = steady_clock::now().time_since_epoch();
  return static_cast<DWORD>(duration_cast<milliseconds>(since).count());
}

HMODULE WINAPI GetModuleHandleA(LPCSTR) {
  static int module;
  return reinterpret_cast<HMODULE>(&module);
}
