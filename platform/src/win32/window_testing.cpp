// The window layer's test seams (standin/window_testing.h): windows that
// present into memory, the frames presented, the present count and hook,
// a window's class icon, input translated or injected as the display would
// deliver it, and the layer reset between tests.
// Depends on: window.cpp (the windows), input.cpp (the events' messages).
#include <new>
#include <vector>

#include "win32/window_layer.h"

using standin::window::FindWindow;
using standin::window::HandleOf;
using standin::window::Layer;
using standin::window::QueuedMessage;
using standin::window::TheLayer;
using standin::window::Window;

namespace standin {

void ResetWindowLayer() {
  Layer& layer = TheLayer();
  for (auto& window : layer.windows) {
    standin::window::EndLending(window.get());
    if (window->sdl) SDL_DestroyWindow(window->sdl);
  }
  layer.windows.clear();
  layer.classes.clear();
  layer.queue.clear();
  layer.quitPosted = false;
  layer.quitCode = 0;
  layer.frameHook = nullptr;
  if (layer.videoReady) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  layer.videoReady = false;
  standin::window::ForgetInput();
}

// Null when memory runs out (the layer itself, the window or its place in the list).
HWND CreateMemoryWindow(int width, int height, WNDPROC procedure) try {
  Layer& layer = TheLayer();
  layer.windows.reserve(layer.windows.size() + 1);
  auto window = std::make_unique<Window>();
  window->procedure = procedure;
  window->clientWidth = width;
  window->clientHeight = height;
  window->presentsToMemory = true;
  HWND handle = HandleOf(window.get());
  layer.windows.push_back(std::move(window));
  return handle;
} catch (const std::bad_alloc&) {
  return nullptr;
}

Frame LastPresentedFrame(HWND handle) {
  Window* window = FindWindow(handle);
  if (!window) return Frame{};
  // (a frame lent to a device exists before anything is presented in it)
  if (!window->sdl) return window->presents ? window->lastFrame : Frame{};
  Frame frame;
  SDL_Surface* surface = window->presents ? SDL_GetWindowSurface(window->sdl) : nullptr;
  if (!surface) return frame;
  frame.width = surface->w;
  frame.height = surface->h;
  frame.complete = window->lastFrame.complete;
  frame.pixels.resize(static_cast<size_t>(frame.width) * frame.height);
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return Frame{};
  SDL_ConvertPixels(frame.width, frame.height, surface->format->format, surface->pixels, surface->pitch,
                    SDL_PIXELFORMAT_RGB888, frame.pixels.data(), frame.width * 4);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  return frame;
}

Frame TakePresentedFrame(HWND handle) {
  Window* window = FindWindow(handle);
  if (!window || window->sdl || !window->presents) return LastPresentedFrame(handle);
  // a device drawing in the frame lets it go, keeping no copy
  standin::window::EndLending(window, false);
  Frame frame = std::move(window->lastFrame);
  window->lastFrame = Frame{};
  return frame;
}

unsigned PresentCount(HWND handle) {
  Window* window = FindWindow(handle);
  return window ? window->presents : 0;
}

void SetFrameHook(std::function<void(HWND, unsigned)> hook) { TheLayer().frameHook = std::move(hook); }

HICON WindowClassIcon(HWND handle) {
  Window* window = FindWindow(handle);
  return window ? window->icon : nullptr;
}

std::vector<MSG> TranslateInput(HWND handle, const InputEvent& input) {
  std::vector<MSG> messages;
  Window* target = FindWindow(handle);
  if (!target) return messages;
  std::vector<QueuedMessage> queued;
  const Uint32 windowId = target->sdl ? SDL_GetWindowID(target->sdl) : 0;
  window::TranslateEvent(window::MakeEvent(input, windowId), target, &queued);
  for (const QueuedMessage& message : queued) messages.push_back(message.msg);
  return messages;
}

bool InjectInput(HWND handle, const InputEvent& input) {
  Window* target = FindWindow(handle);
  if (!target) return false;
  if (target->sdl) {
    SDL_Event event = window::MakeEvent(input, SDL_GetWindowID(target->sdl));
    return SDL_PushEvent(&event) == 1;
  }
  std::vector<QueuedMessage> queued;
  window::TranslateEvent(window::MakeEvent(input, 0), target, &queued);
  for (const QueuedMessage& message : queued) TheLayer().queue.push_back(message);
  return true;
}

}  // namespace standin

