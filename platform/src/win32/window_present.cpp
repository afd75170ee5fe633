// The window layer's side of the seam with the device (internal.h): a
// window's client size, presenting a frame into it, lending its pixels for
// the device to draw in (a memory window its frame, a display window its
// surface where format and size allow) so that a present copies nothing,
// and the display mode.
//
// In a web page (built with Emscripten and Asyncify) the program's loop
// never returns to the browser: each frame shown in a window hands control
// to the browser until its next animation frame, so the page stays
// responsive and the browser paces the frames.
// Depends on: SDL2 video surfaces, window.cpp (the windows); in a web page
// the canvas's 2D context.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>

#include "internal.h"
#include "win32/window_layer.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

using standin::window::FindWindow;
using standin::window::HandleOf;
using standin::window::Layer;
using standin::window::QueuedMessage;
using standin::window::TheLayer;
using standin::window::Window;

namespace {

// Whether a device can draw straight into the surface's pixels: they are
// X8R8G8B8, one row after the other, and of the frame's size.
bool SurfaceTakesFrames(const SDL_Surface* surface, int width, int height) {
  return surface->format->format == SDL_PIXELFORMAT_RGB888 && !SDL_MUSTLOCK(surface) && surface->w == width &&
         surface->h == height && surface->pitch == width * 4;
}

#ifdef __EMSCRIPTEN__
// The rows [top, bottom) of a frame that differ from what the surface held.
struct ChangedRows {
  int top;
  int bottom;
};

// X8R8G8B8 rows into the page canvas's surface, of the other byte order
// (X8B8G8R8): red and blue swapped, the unused byte opaque. SDL's general
// converter would do it too, but it brings every one of SDL's blitters into
// the page. Says which rows it changed, so that only those go to the canvas
// (most frames of a still view change only the frame rate's line, once a
// second).
ChangedRows SwapRedAndBlue(const uint32_t* pixels, int width, int columns, int rows, SDL_Surface* surface) {
  ChangedRows changed{rows, 0};
  for (int y = 0; y < rows; ++y) {
    const uint32_t* from = pixels + static_cast<size_t>(y) * width;
    auto* to = reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(surface->pixels) +
                                           static_cast<size_t>(y) * surface->pitch);
    uint32_t difference = 0;
    for (int x = 0; x < columns; ++x) {
      const uint32_t p = from[x];
      const uint32_t swapped = 0xFF000000u | ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
      difference |= to[x] ^ swapped;
      to[x] = swapped;
    }
    if (difference != 0) {
      changed.top = std::min(changed.top, y);
      changed.bottom = y + 1;
    }
  }
  return changed;
}

// Puts the canvas surface's pixels (R8G8B8A8 in memory, rows of `width`
// pixels one after the other, opaque) on the page's canvas, read by the
// browser straight from the program's memory: no copy through a script's
// image of its own, no pass to make them opaque (SDL's own update does both
// at every frame). Only the rows [top, bottom) go, the others being on the
// canvas already, unless the canvas may have lost them: the first time, and
// whenever the canvas, its size or the surface changes. The image over the
// memory is made again then, and when the memory grows (its old buffer is
// gone). Returns false when the canvas has no 2D context to draw with.
EM_JS(bool, PutPixelsOnCanvas, (const void* pixels, int width, int height, int top, int bottom), {
  var memory = HEAPU8.buffer;
  var canvas = Module["canvas"];
  var shown = Module["tfShownPixels"];
  if (!shown || shown.pixels !== pixels || shown.width !== width || shown.height !== height ||
      shown.canvas !== canvas || shown.canvasWidth !== canvas.width || shown.canvasHeight !== canvas.height) {
    var context = canvas.getContext("2d");
    if (!context) return false;
    shown = {
      memory: memory, pixels: pixels, width: width, height: height, canvas: canvas, context: context,
      canvasWidth: canvas.width, canvasHeight: canvas.height,
      image: new ImageData(new Uint8ClampedArray(memory, pixels, width * height * 4), width, height)
    };
    Module["tfShownPixels"] = shown;
    top = 0;
    bottom = height;
  } else if (shown.memory !== memory) {
    shown.memory = memory;
    shown.image = new ImageData(new Uint8ClampedArray(memory, pixels, width * height * 4), width, height);
  }
  if (bottom > top) shown.context.putImageData(shown.image, 0, 0, 0, top, width, bottom - top);
  return true;
});
#endif

bool PresentToDisplay(Window* window, const uint32_t* pixels, int width, int height) {
  SDL_Surface* surface = SDL_GetWindowSurface(window->sdl);
  if (!surface) return false;
  // a surface of another size than the frame: show the overlapping part
  const int rows = std::min(height, surface->h);
  const int columns = std::min(width, surface->w);
  // a frame drawn in the surface itself is there already
  const bool inPlace = pixels == window->lentPixels && pixels == surface->pixels;
#ifdef __EMSCRIPTEN__
  ChangedRows changed{0, surface->h};
#endif
  if (rows > 0 && columns > 0 && !inPlace) {
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
#ifdef __EMSCRIPTEN__
    // the canvas's surface is always of the other byte order
    if (surface->format->format != SDL_PIXELFORMAT_BGR888) return false;
    changed = SwapRedAndBlue(pixels, width, columns, rows, surface);
#else
    SDL_ConvertPixels(columns, rows, SDL_PIXELFORMAT_RGB888, pixels, width * 4, surface->format->format,
                      surface->pixels, surface->pitch);
#endif
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  }
#ifdef __EMSCRIPTEN__
  // a frame that covers the surface has made every pixel opaque; one that
  // leaves some of it as it was goes through SDL's update, which makes them so
  if (rows == surface->h && columns == surface->w && surface->pitch == surface->w * 4) {
    return PutPixelsOnCanvas(surface->pixels, surface->w, surface->h, changed.top, changed.bottom);
  }
#endif
  return SDL_UpdateWindowSurface(window->sdl) == 0;
}

}  // namespace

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

