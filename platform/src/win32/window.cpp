// Win32 windows for the stand-in, over SDL2: the layer's state, window
// classes and top-level windows.
//
// Provided: window classes (RegisterClassExA), top-level windows on the
// display (CreateWindowExA, ShowWindow, UpdateWindow, DestroyWindow,
// IsWindow, IsWindowVisible, GetWindowTextA, GetClientRect), the module
// handle; the rest of the layer is in the files window_layer.h lists.
// Left out: child windows, non-client messages other than WM_NCCREATE and
// WM_NCDESTROY, window placement after creation, painting of the class
// background.
// Depends on: SDL2 video (video.cpp starts it on first use), icon.cpp for
// window icons, window_present.cpp for the client size.
//
// Choices where the platform leaves room:
// - CW_USEDEFAULT sizes the client area 800 x 600, shrunk to the display's
//   usable area when that is smaller; the window manager places the window.
//   Explicit sizes are taken as the client size: the window manager, not
//   this layer, draws any frame. Windows are never resizable, so maximise is
//   not offered; minimise and close come from the window manager.
// - In a web page the window is the page's canvas, which takes the keys only
//   while it has the focus; CW_USEDEFAULT is 800 x 600 whatever the
//   browser's window (the page scales the canvas to fit).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "internal.h"
#include "standin/testing.h"
#include "win32/window_layer.h"

namespace standin::window {

Layer& TheLayer() {
  static Layer layer;
  return layer;
}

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

LRESULT CallProcedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* window = FindWindow(handle);
  if (!window) return 0;
  WNDPROC procedure = window->procedure;
  // `window` may be gone once the procedure returns (WM_CLOSE destroys it)
  return procedure ? procedure(handle, message, wParam, lParam)
                   : DefWindowProcA(handle, message, wParam, lParam);
}

}  // namespace standin::window

using standin::window::FindWindow;
using standin::window::HandleOf;
using standin::window::Layer;
using standin::window::QueuedMessage;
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

// The client size a new window gets: CW_USEDEFAULT picks the default, shrunk
// to fit the display; anything else is taken as asked (at least 1 pixel). In
// a web page the default stays whole: the page scales the canvas to fit the
// browser's window, which may change size at any time after.
void ChooseClientSize(int width, int height, int* clientWidth, int* clientHeight) {
  if (width == CW_USEDEFAULT || height == CW_USEDEFAULT) {
    *clientWidth = kDefaultClientWidth;
    *clientHeight = kDefaultClientHeight;
#ifndef __EMSCRIPTEN__
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
      *clientWidth = std::min(*clientWidth, usable.w);
      *clientHeight = std::min(*clientHeight, usable.h);
    }
#endif
    return;
  }
  *clientWidth = std::max(width, 1);
  *clientHeight = std::max(height, 1);
}

}  // namespace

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
#ifndef __EMSCRIPTEN__
  // (a page's canvas has no icon of its own: the page's is in its files, and
  // leaving this out keeps SDL's surface converters out of the page)
  if (SDL_Surface* icon = standin::window::IconSurface(window->icon)) {
    SDL_SetWindowIcon(window->sdl, icon);
    SDL_FreeSurface(icon);
  }
#endif
  HWND handle = HandleOf(window.get());
  TheLayer().windows.push_back(std::move(window));
  standin::internal::DisplayWindowOpened();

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
  if (!standin::window::CallProcedure(handle, WM_NCCREATE, 0, createParam) ||
      standin::window::CallProcedure(handle, WM_CREATE, 0, createParam) == -1) {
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
  standin::window::CallProcedure(handle, WM_DESTROY, 0, 0);
  standin::window::CallProcedure(handle, WM_NCDESTROY, 0, 0);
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
    standin::window::CallProcedure(handle, WM_SHOWWINDOW, TRUE, 0);
  }
  return wasVisible;
}

BOOL WINAPI UpdateWindow(HWND handle) {
  Window* window = FindWindow(handle);
  if (!window) return FALSE;
  if (window->visible && window->needsPaint) {
    // sent, not queued; validated even when the procedure does not
    window->needsPaint = false;
    standin::window::CallProcedure(handle, WM_PAINT, 0, 0);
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

HMODULE WINAPI GetModuleHandleA(LPCSTR) {
  static int module;
  return reinterpret_cast<HMODULE>(&module);
}
