// Win32 windows for the stand-in, over SDL2.
//
// Provided: window classes (RegisterClassExA), top-level windows on the
// display (CreateWindowExA, ShowWindow, UpdateWindow, DestroyWindow,
// IsWindow, IsWindowVisible, GetWindowTextA, GetClientRect) and windows that
// present into memory for tests; the thread's message queue (PeekMessageA,
// GetMessageA, TranslateMessage, DispatchMessageA, PostMessageA,
// SendMessageA, PostQuitMessage) and the default window procedure; the key
// state moved as each key message is taken (input.cpp keeps and reports it);
// GetTickCount; presenting frames into a window, and lending a display
// window's pixels to a device to draw in; the display mode.
// Left out: child windows, non-client messages other than WM_NCCREATE and
// WM_NCDESTROY, window placement after creation, timers, character messages
// (TranslateMessage does nothing), painting of the class background.
// Depends on: SDL2 video (started on first use), input.cpp for display
// events and the input state, icon.cpp for window icons.
//
// Choices where the platform leaves room:
// - CW_USEDEFAULT sizes the client area 800 x 600, shrunk to the display's
//   usable area when that is smaller; the window manager places the window.
//   Explicit sizes are taken as the client size: the window manager, not
//   this layer, draws any frame. Windows are never resizable, so maximise is
//   not offered; minimise and close come from the window manager.
// - WM_QUIT is taken once nothing else waits in the queue.
// - With no display and nothing queued, GetMessageA returns -1 instead of
//   waiting for ever: no message could ever arrive.
// - In a web page (built with Emscripten and Asyncify) the program's loop
//   never returns to the browser: each frame shown in a window hands control
//   to the browser until its next animation frame, so the page stays
//   responsive and the browser paces the frames. The window is the page's
//   canvas; CW_USEDEFAULT fits it in the browser's window.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "internal.h"
#include "standin/testing.h"
#include "win32/window_layer.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace standin::window {

namespace {

Layer& TheLayer() {
  static Layer layer;
  return layer;
}

}  // namespace

Layer::~Layer() {
  for (auto& window : windows) {
    EndLending(window.get());
    if (window->sdl) SDL_DestroyWindow(window->sdl);
  }
  if (videoReady) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void EndLending(Window* window, bool keep) {
  if (!window->lentPixels) return;
  void (*gone)(void*, bool) = window->pixelsGone;
  void* borrower = window->borrower;
  window->lentPixels = nullptr;
  window->borrower = nullptr;
  window->pixelsGone = nullptr;
  gone(borrower, keep);
}

Window* FindWindow(HWND handle) {
  if (!handle) return nullptr;
  for (const auto& window : TheLayer().windows) {
    if (HandleOf(window.get()) == handle) return window.get();
  }
  return nullptr;
}

namespace {

bool IsInvisibleDriver(const char* driver) {
  return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

bool DisplayDriverRequested() {
  const char* requested = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  return requested && *requested;
}

// One line on standard error when no window can be had: SDL's own reason and
// what to do about it. The program's report says only that the window could
// not be made. After SDL fell back to an invisible driver its last error is
// about something else, so only the environment is named then.
void ReportNoWindow(const std::string& sdlError) {
  const char* requested = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  const std::string driver = requested ? requested : "";
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool hasDisplay = display && *display;
  const bool hasWayland = wayland && *wayland;
  const bool displayDriver = driver.empty() || driver == "x11" || driver == "wayland";
  const std::string said = sdlError.empty() ? std::string() : " (SDL: " + sdlError + ")";
  std::string line;
  if (displayDriver && !hasDisplay && !hasWayland) {
    line = "DISPLAY is not set" + said +
           "; run it in a desktop session, or set DISPLAY to a running X server (for example one "
           "started with Xvfb)";
  } else if (displayDriver) {
    line = std::string("the display '") + (hasDisplay ? display : wayland) +
           "' refused the connection or is not running" + said +
           "; check that its server is running and that this user may connect to it "
           "(XAUTHORITY, xhost)";
  } else {
    line = "the video driver '" + driver + "' cannot be used" + said +
           "; unset SDL_VIDEODRIVER or set it to x11 or wayland";
  }
  std::fprintf(stderr, "%s: cannot open a window: %s\n", program_invocation_short_name, line.c_str());
  std::fflush(stderr);
}

bool EnsureVideo() {
  Layer& layer = TheLayer();
  if (layer.videoReady) return true;
  // SDL's default GL-backed window surface costs ~100 ms and ~100 MB on a
  // machine without a GPU; the plain framebuffer is what a software device
  // wants anyway.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // The real platform gives no capture unless asked for, and the program
  // never asks: releases outside the window must be lost.
  SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
  // Ctrl+C and SIGTERM end the process as they would any other program.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Unless a driver was asked for, only the display that is set is tried:
  // with neither an X display nor a Wayland one there is nothing to open, and
  // SDL's probe of a display that is not set prints complaints of its own
  // (Wayland's "XDG_RUNTIME_DIR is invalid or not set").
#ifdef __EMSCRIPTEN__
  // in a web page the one display is the page's canvas, SDL's one driver
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "emscripten");
#endif
  const bool requested = DisplayDriverRequested();
  bool onlyX = false;
  if (!requested) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool hasWayland = wayland && *wayland;
    if (!(display && *display) && !hasWayland) {
      ReportNoWindow("");
      return false;
    }
    onlyX = !hasWayland;
  }
  if (onlyX) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  const int started = SDL_InitSubSystem(SDL_INIT_VIDEO);
  if (onlyX) SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  if (started != 0) {
    // SDL's reason for the driver chosen here says only "x11 not available"
    ReportNoWindow(onlyX ? "" : SDL_GetError());
    return false;
  }
  // With no display at all SDL falls back to drivers that show nothing; a
  // window there would run unseen and never end. Only a caller that asked
  // for such a driver by name (tests use "dummy") gets one.
  if (!requested && IsInvisibleDriver(SDL_GetCurrentVideoDriver())) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    ReportNoWindow("");
    return false;
  }
  WatchDisplayConnection();
  layer.videoReady = true;
  return true;
}

}  // namespace

}  // namespace standin::window

using standin::window::FindWindow;
using standin::window::HandleOf;
using standin::window::Layer;
using standin::window::QueuedMessage;
using standin::window::EnsureVideo;
using standin::window::TheLayer;
using standin::window::Window;

namespace {

constexpr int kDefaultClientWidth = 800;
constexpr int kDefaultClientHeight = 600;

standin::window::WindowClass* FindClass(LPCSTR name) {
  if (!name || IS_INTRESOURCE(name)) return nullptr;
  for (const auto& windowClass : TheLayer().classes) {
    if (windowClass->name == name) return windowClass.get();
  }
  return nullptr;
}

LRESULT CallProcedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* window = FindWindow(handle);
  if (!window) return 0;
  WNDPROC procedure = window->procedure;
  // `window` may be gone once the procedure returns (WM_CLOSE destroys it)
  return procedure ? procedure(handle, message, wParam, lParam)
                   : DefWindowProcA(handle, message, wParam, lParam);
}

// The next message that passes the filter, or the queue's end.
std::deque<QueuedMessage>::iterator FindQueued(HWND handle, UINT filterMin, UINT filterMax) {
  Layer& layer = TheLayer();
  return std::find_if(layer.queue.begin(), layer.queue.end(), [&](const QueuedMessage& queued) {
    if (handle && queued.msg.hwnd != handle) return false;
    if (filterMin == 0 && filterMax == 0) return true;
    return queued.msg.message >= filterMin && queued.msg.message <= filterMax;
  });
}

bool QuitPasses(UINT filterMin, UINT filterMax) {
  return (filterMin == 0 && filterMax == 0) || (WM_QUIT >= filterMin && WM_QUIT <= filterMax);
}

// Moves the display's pending events into the queue as messages.
void PumpDisplay() {
  Layer& layer = TheLayer();
  if (!layer.videoReady) return;
  SDL_Event event;
  std::vector<QueuedMessage> messages;
  while (SDL_PollEvent(&event)) {
    // which events count, and for which window, input.cpp's table says
    const Uint32 windowId = standin::window::EventWindowId(event);
    if (windowId == 0) continue;
    SDL_Window* sdl = SDL_GetWindowFromID(windowId);
    for (const auto& window : layer.windows) {
      if (sdl && window->sdl == sdl) {
        // a resized window's surface is made anew (and the old one freed) the
        // next time it is asked for: its borrower must let go now
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          standin::window::EndLending(window.get());
        }
        standin::window::TranslateEvent(event, window.get(), &messages);
        break;
      }
    }
  }
  for (QueuedMessage& message : messages) layer.queue.push_back(message);
}

// Takes or copies the next message; false when none passes the filter.
bool NextMessage(MSG* msg, HWND handle, UINT filterMin, UINT filterMax, bool remove) {
  Layer& layer = TheLayer();
  PumpDisplay();
  auto found = FindQueued(handle, filterMin, filterMax);
  if (found != layer.queue.end()) {
    const QueuedMessage queued = *found;
    if (remove) {
      layer.queue.erase(found);
      if (queued.keyVk >= 0) standin::window::ApplyKey(queued.keyVk, queued.keyDown);
    }
    *msg = queued.msg;
    return true;
  }
  if (layer.quitPosted && QuitPasses(filterMin, filterMax)) {
    if (remove) layer.quitPosted = false;
    *msg = MSG{};
    msg->message = WM_QUIT;
    msg->wParam = static_cast<WPARAM>(layer.quitCode);
    msg->time = GetTickCount();
    msg->pt = standin::window::CursorPosition();
    return true;
  }
  return false;
}

void Enqueue(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  QueuedMessage queued;
  queued.msg.hwnd = handle;
  queued.msg.message = message;
  queued.msg.wParam = wParam;
  queued.msg.lParam = lParam;
  queued.msg.time = GetTickCount();
  queued.msg.pt = standin::window::CursorPosition();
  TheLayer().queue.push_back(queued);
}

// The client size a new window gets: CW_USEDEFAULT picks the default, shrunk
// to fit the display; anything else is taken as asked (at least 1 pixel).
void ChooseClientSize(int width, int height, int* clientWidth, int* clientHeight) {
  if (width == CW_USEDEFAULT || height == CW_USEDEFAULT) {
    *clientWidth = kDefaultClientWidth;
    *clientHeight = kDefaultClientHeight;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
      *clientWidth = std::min(*clientWidth, usable.w);
      *clientHeight = std::min(*clientHeight, usable.h);
    }
    return;
  }
  *clientWidth = std::max(width, 1);
  *clientHeight = std::max(height, 1);
}

// Whether a device can draw straight into the surface's pixels: they are
// X8R8G8B8, one row after the other, and of the frame's size.
bool SurfaceTakesFrames(const SDL_Surface* surface, int width, int height) {
  return surface->format->format == SDL_PIXELFORMAT_RGB888 && !SDL_MUSTLOCK(surface) && surface->w == width &&
         surface->h == height && surface->pitch == width * 4;
}

bool PresentToDisplay(Window* window, const uint32_t* pixels, int width, int height) {
  SDL_Surface* surface = SDL_GetWindowSurface(window->sdl);
  if (!surface) return false;
  // a surface of another size than the frame: show the overlapping part
  const int rows = std::min(height, surface->h);
  const int columns = std::min(width, surface->w);
  // a frame drawn in the surface itself is there already
  const bool inPlace = pixels == window->lentPixels && pixels == surface->pixels;
  if (rows > 0 && columns > 0 && !inPlace) {
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    SDL_ConvertPixels(columns, rows, SDL_PIXELFORMAT_RGB888, pixels, width * 4, surface->format->format,
                      surface->pixels, surface->pitch);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  }
  return SDL_UpdateWindowSurface(window->sdl) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Test seams

namespace standin {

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
  standin::internal::NoteOutOfMemory();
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

// ---------------------------------------------------------------------------
// Between the window layer and the device

namespace standin::internal {

bool WindowClientSize(HWND handle, int* width, int* height) {
  Window* window = FindWindow(handle);
  if (!window) return false;
  *width = window->clientWidth;
  *height = window->clientHeight;
  return true;
}

namespace {
#ifdef __EMSCRIPTEN__
// Resumes at the browser's next animation frame (Asyncify unwinds the
// program's stack meanwhile and rewinds it then).
EM_ASYNC_JS(void, WaitForAnimationFrame, (), {
  await new Promise(function(resolve) { requestAnimationFrame(function() { resolve(); }); });
});
#endif

// one more frame shown in the window: counted, then handed to the frame hook
void CountPresent(HWND handle, Window* window) {
  const unsigned count = ++window->presents;
  if (TheLayer().frameHook) {
    auto hook = TheLayer().frameHook;  // the hook may replace itself
    hook(handle, count);
  }
#ifdef __EMSCRIPTEN__
  if (window->sdl) WaitForAnimationFrame();
#endif
}
}  // namespace

bool PresentToWindow(HWND handle, const uint32_t* pixels, int width, int height, bool complete) {
  Window* window = FindWindow(handle);
  if (!window || !pixels || width <= 0 || height <= 0) return false;
  if (window->sdl) {
    if (!PresentToDisplay(window, pixels, width, height)) return false;
  } else if (pixels != window->lentPixels) {
    // a frame of another size than the lent one ends the lending first
    const size_t size = static_cast<size_t>(width) * height;
    if (window->lentPixels && window->lastFrame.pixels.size() != size) standin::window::EndLending(window);
    // the pixels first: a copy that runs out of memory leaves the old frame whole
    if (window->lentPixels) {
      std::copy(pixels, pixels + size, window->lastFrame.pixels.begin());
    } else {
      window->lastFrame.pixels.assign(pixels, pixels + size);
    }
    window->lastFrame.width = width;
    window->lastFrame.height = height;
  }
  window->lastFrame.complete = complete;
  CountPresent(handle, window);
  return true;
}

uint32_t* BorrowWindowPixels(HWND handle, int width, int height, void* user, void (*gone)(void*, bool)) {
  Window* window = FindWindow(handle);
  if (!window || window->lentPixels || !user || !gone || width <= 0 || height <= 0) return nullptr;
  if (window->sdl) {
    SDL_Surface* surface = SDL_GetWindowSurface(window->sdl);
    if (!surface || !SurfaceTakesFrames(surface, width, height)) return nullptr;
    window->lentPixels = static_cast<uint32_t*>(surface->pixels);
  } else {
    // a memory window keeps frames of any size: its frame becomes this one's
    Frame& frame = window->lastFrame;
    const size_t size = static_cast<size_t>(width) * height;
    try {
      if (frame.pixels.size() != size) frame.pixels.assign(size, 0xFF000000u);
    } catch (const std::bad_alloc&) {
      standin::internal::NoteOutOfMemory();
      return nullptr;
    }
    frame.width = width, frame.height = height;
    window->lentPixels = frame.pixels.data();
  }
  window->borrower = user;
  window->pixelsGone = gone;
  return window->lentPixels;
}

void ReturnWindowPixels(HWND handle, void* user) {
  Window* window = FindWindow(handle);
  if (!window || !window->lentPixels || window->borrower != user) return;
  window->lentPixels = nullptr;
  window->borrower = nullptr;
  window->pixelsGone = nullptr;
}

bool WindowCanShowFrames(HWND handle) {
  Window* window = FindWindow(handle);
  if (!window) return false;
  if (!window->sdl || SDL_GetWindowSurface(window->sdl)) return true;
  const int bits = SDL_BITSPERPIXEL(SDL_GetWindowPixelFormat(window->sdl));
  std::fprintf(stderr,
               "%s: cannot draw into the window: the display's pixels cannot be written (SDL: %s)%s\n",
               program_invocation_short_name, SDL_GetError(),
               bits == 0 || bits == 8 ? "; use a display of 16 or more bits per pixel (an 8-bit palette "
                                        "display cannot be drawn to)"
                                      : "");
  std::fflush(stderr);
  return false;
}

bool WindowPresentsToMemory(HWND handle) {
  Window* window = FindWindow(handle);
  return window && window->presentsToMemory;
}

bool CurrentDisplayMode(D3DDISPLAYMODE* mode) {
  SDL_DisplayMode current;
  if (TheLayer().videoReady && SDL_GetCurrentDisplayMode(0, &current) == 0) {
    mode->Width = static_cast<UINT>(current.w);
    mode->Height = static_cast<UINT>(current.h);
    // displays that do not say (virtual ones) are taken as 60 Hz
    mode->RefreshRate = current.refresh_rate > 0 ? static_cast<UINT>(current.refresh_rate) : 60;
    mode->Format = D3DFMT_X8R8G8B8;
    return true;
  }
  // no display: the mode that memory windows present in
  mode->Width = 1024;
  mode->Height = 768;
  mode->RefreshRate = 60;
  mode->Format = D3DFMT_X8R8G8B8;
  return true;
}

}  // namespace standin::internal

// ---------------------------------------------------------------------------
// Classes and windows

// The calls that allocate fail as the platform's do when memory runs out:
// no exception leaves them.
ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* wndClass) try {
  if (standin::ShouldFail(standin::Op::RegisterClass)) return 0;
  if (!wndClass || wndClass->cbSize != sizeof(WNDCLASSEXA) || !wndClass->lpfnWndProc ||
      !wndClass->lpszClassName || IS_INTRESOURCE(wndClass->lpszClassName) ||
      wndClass->lpszClassName[0] == '\0' || FindClass(wndClass->lpszClassName)) {
    return 0;
  }
  Layer& layer = TheLayer();
  auto windowClass = std::make_unique<standin::window::WindowClass>();
  windowClass->name = wndClass->lpszClassName;
  windowClass->record = *wndClass;
  windowClass->record.lpszClassName = windowClass->name.c_str();
  layer.classes.push_back(std::move(windowClass));
  // atoms of registered classes start at 0xC000
  return static_cast<ATOM>(0xC000 + layer.classes.size() - 1);
} catch (const std::bad_alloc&) {
  standin::internal::NoteOutOfMemory();
  return 0;
}

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                            LPVOID param) try {
  if (standin::ShouldFail(standin::Op::CreateWindow)) return nullptr;
  const standin::window::WindowClass* windowClass = FindClass(className);
  if (!windowClass || parent) return nullptr;
  if (!standin::window::EnsureVideo()) return nullptr;

  // room first, so that nothing can fail once the display has the window
  TheLayer().windows.reserve(TheLayer().windows.size() + 1);
  auto window = std::make_unique<Window>();
  window->procedure = windowClass->record.lpfnWndProc;
  window->title = windowName ? windowName : "";
  window->style = style;
  window->icon = windowClass->record.hIcon;
  ChooseClientSize(width, height, &window->clientWidth, &window->clientHeight);
  const int left = x == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : x;
  const int top = x == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : y;
  window->sdl = SDL_CreateWindow(window->title.c_str(), left, top, window->clientWidth, window->clientHeight,
                                 SDL_WINDOW_HIDDEN);
  if (!window->sdl) {
    std::fprintf(stderr, "%s: cannot open a window: SDL could not create it (SDL: %s)\n",
                 program_invocation_short_name, SDL_GetError());
    std::fflush(stderr);
    return nullptr;
  }
  if (SDL_Surface* icon = standin::window::IconSurface(window->icon)) {
    SDL_SetWindowIcon(window->sdl, icon);
    SDL_FreeSurface(icon);
  }
  HWND handle = HandleOf(window.get());
  TheLayer().windows.push_back(std::move(window));

  CREATESTRUCTA create{};
  create.lpCreateParams = param;
  create.hInstance = instance;
  create.hMenu = menu;
  create.hwndParent = parent;
  create.cx = width;
  create.cy = height;
  create.x = x;
  create.y = y;
  create.style = static_cast<LONG>(style);
  create.lpszName = windowName;
  create.lpszClass = className;
  create.dwExStyle = exStyle;
  const LPARAM createParam = reinterpret_cast<LPARAM>(&create);
  if (!CallProcedure(handle, WM_NCCREATE, 0, createParam) ||
      CallProcedure(handle, WM_CREATE, 0, createParam) == -1) {
    DestroyWindow(handle);
    return nullptr;
  }
  return FindWindow(handle) ? handle : nullptr;
} catch (const std::bad_alloc&) {
  standin::internal::NoteOutOfMemory();
  return nullptr;
}

BOOL WINAPI DestroyWindow(HWND handle) {
  Window* window = FindWindow(handle);
  if (!window || window->destroying) return FALSE;
  window->destroying = true;
  if (window->sdl) SDL_HideWindow(window->sdl);
  window->visible = false;
  CallProcedure(handle, WM_DESTROY, 0, 0);
  CallProcedure(handle, WM_NCDESTROY, 0, 0);
  // messages for a window that is gone are never delivered
  Layer& layer = TheLayer();
  std::erase_if(layer.queue, [&](const QueuedMessage& queued) { return queued.msg.hwnd == handle; });
  auto found = std::find_if(layer.windows.begin(), layer.windows.end(),
                            [&](const auto& candidate) { return HandleOf(candidate.get()) == handle; });
  if (found != layer.windows.end()) {
    standin::window::EndLending(found->get());
    if ((*found)->sdl) SDL_DestroyWindow((*found)->sdl);
    layer.windows.erase(found);
  }
  return TRUE;
}

BOOL WINAPI ShowWindow(HWND handle, int showCommand) {
  Window* window = FindWindow(handle);
  if (!window) return FALSE;
  const BOOL wasVisible = window->visible ? TRUE : FALSE;
  if (showCommand == SW_HIDE) {
    if (window->sdl) SDL_HideWindow(window->sdl);
    window->visible = false;
    return wasVisible;
  }
  if (window->sdl) {
    SDL_ShowWindow(window->sdl);
    if (showCommand == SW_MINIMIZE || showCommand == SW_SHOWMINIMIZED) SDL_MinimizeWindow(window->sdl);
    if (showCommand == SW_RESTORE) SDL_RestoreWindow(window->sdl);
  }
  if (!window->visible) {
    window->visible = true;
    window->needsPaint = true;
    CallProcedure(handle, WM_SHOWWINDOW, TRUE, 0);
  }
  return wasVisible;
}

BOOL WINAPI UpdateWindow(HWND handle) {
  Window* window = FindWindow(handle);
  if (!window) return FALSE;
  if (window->visible && window->needsPaint) {
    // sent, not queued; validated even when the procedure does not
    window->needsPaint = false;
    CallProcedure(handle, WM_PAINT, 0, 0);
  }
  return TRUE;
}

BOOL WINAPI IsWindow(HWND handle) { return FindWindow(handle) ? TRUE : FALSE; }

BOOL WINAPI IsWindowVisible(HWND handle) {
  Window* window = FindWindow(handle);
  return window && window->visible ? TRUE : FALSE;
}

int WINAPI GetWindowTextA(HWND handle, LPSTR text, int maxCount) {
  Window* window = FindWindow(handle);
  if (!window || !text || maxCount <= 0) return 0;
  const int length = std::min(static_cast<int>(window->title.size()), maxCount - 1);
  std::memcpy(text, window->title.data(), static_cast<size_t>(length));
  text[length] = '\0';
  return length;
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

// ---------------------------------------------------------------------------
// The message queue

BOOL WINAPI PeekMessageA(LPMSG msg, HWND handle, UINT filterMin, UINT filterMax, UINT removeMessage) try {
  if (!msg) return FALSE;
  return NextMessage(msg, handle, filterMin, filterMax, (removeMessage & PM_REMOVE) != 0) ? TRUE : FALSE;
} catch (const std::bad_alloc&) {
  standin::internal::NoteOutOfMemory();
  return FALSE;  // the display's events wait in its own queue
}

BOOL WINAPI GetMessageA(LPMSG msg, HWND handle, UINT filterMin, UINT filterMax) try {
  if (!msg || (handle && !FindWindow(handle))) return -1;
  for (;;) {
    if (NextMessage(msg, handle, filterMin, filterMax, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
    if (!TheLayer().videoReady) return -1;  // nothing could ever arrive
    SDL_WaitEvent(nullptr);
  }
} catch (const std::bad_alloc&) {
  standin::internal::NoteOutOfMemory();
  return -1;
}

BOOL WINAPI TranslateMessage(const MSG*) { return FALSE; }

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
  if (!msg || !msg->hwnd) return 0;  // thread messages have no procedure
  return CallProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL WINAPI PostMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) try {
  if (handle && !FindWindow(handle)) return FALSE;
  Enqueue(handle, message, wParam, lParam);
  return TRUE;
} catch (const std::bad_alloc&) {
  standin::internal::NoteOutOfMemory();
  return FALSE;
}

LRESULT WINAPI SendMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  return CallProcedure(handle, message, wParam, lParam);
}

void WINAPI PostQuitMessage(int exitCode) {
  TheLayer().quitPosted = true;
  TheLayer().quitCode = exitCode;
}

LRESULT WINAPI DefWindowProcA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: return TRUE;
    case WM_CLOSE: DestroyWindow(handle); return 0;
    case WM_PAINT:
      if (Window* window = FindWindow(handle)) window->needsPaint = false;
      return 0;
    case WM_SYSKEYDOWN:
      // Alt+F4: bit 29 of lParam says Alt was held
      if (wParam == VK_F4 && (lParam & (LPARAM{1} << 29))) SendMessageA(handle, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_CLOSE: SendMessageA(handle, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(handle, SW_MINIMIZE); break;
        case SC_RESTORE: ShowWindow(handle, SW_RESTORE); break;
        default: break;
      }
      return 0;
    default: return 0;
  }
}

// ---------------------------------------------------------------------------
// Clock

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
