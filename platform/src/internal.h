// The narrow seams between the stand-in's own services. Outside
// platform/src only bench/raster_parts.cpp includes this, through
// d3d9/command_list.h.
//
//   window layer (window_present.cpp)  --client size, lent pixels, present,
//                                        refresh rate--------------->  device
//   device (device*.cpp)               <--glyph runs------------------  font
//   window layer (window.cpp)          --a window on the display------>  font
#pragma once

#include <cstdint>
#include <vector>

#include "d3d9.h"

namespace standin::internal {

// ---------------------------------------------------------------------------
// Shared by every service (out_of_memory.cpp).

// Notes an allocation that found no memory, wherever the stand-in meets it:
// a std::bad_alloc it catches and turns into a failed call, or a library's
// failure for want of memory (FreeType, fontconfig). Safe on any thread.
void NoteOutOfMemory();
// How many have been noted in the process so far.
uint64_t OutOfMemoryCount();

// ---------------------------------------------------------------------------
// Provided by the window layer.

// The client area of a window in pixels; false for a handle that is no window.
bool WindowClientSize(HWND window, int* width, int* height);

// Shows a finished frame (32-bit X8R8G8B8 pixels, `width` per row) in the
// window's client area, or keeps it as the window's last frame for a window
// that presents to memory; a frame in the window's lent pixels is there
// already and is shown without a copy. `complete` is false for a frame that
// memory ran out for while it was drawn (Frame::complete). False for a
// handle that is no window.
bool PresentToWindow(HWND window, const uint32_t* pixels, int width, int height, bool complete);

// The memory a window shows, lent to one user (a device) to draw its frames
// into in place: a memory window's frame, made `width` x `height` (opaque
// black where it was not of that size); a display window's own pixels when
// the display keeps them as X8R8G8B8 with `width` per row and the window is
// `width` x `height`. Null for other formats or sizes, while another user
// holds it, or when memory runs out. Before the window lets the memory go
// (the window is destroyed or resized, or a frame of another size is
// presented into a memory window) it calls `gone(user, true)`, while the
// memory still holds what was drawn; when a memory window's frame is taken
// (TakePresentedFrame) it calls `gone(user, false)`: what was drawn goes
// with the frame. The lending ends then, or when the user returns it.
uint32_t* BorrowWindowPixels(HWND window, int width, int height, void* user,
                             void (*gone)(void* user, bool keep));
void ReturnWindowPixels(HWND window, void* user);

// True when frames presented into the window can be shown: always for a
// memory window; for a window on the display, when the display's pixel
// format can be written (not on an 8-bit palette display). When not, says
// why on standard error.
bool WindowCanShowFrames(HWND window);

// True when the window presents to memory (no display behind it): such a
// present never waits for a refresh.
bool WindowPresentsToMemory(HWND window);

// The display's current mode (size, refresh rate, X8R8G8B8). Without any
// display it reports the mode that memory windows present in.
bool CurrentDisplayMode(D3DDISPLAYMODE* mode);

// ---------------------------------------------------------------------------
// Provided by the device.

// One glyph of a run: its coverage bitmap (8-bit, 255 = covered, `width`
// per row) with its top-left pixel at (x, y) on the back buffer.
struct GlyphImage {
  int64_t x = 0, y = 0;
  int width = 0, rows = 0;
  const uint8_t* coverage = nullptr;
};
// Text to blend into the back buffer: each glyph in order, coverage times
// the colour's alpha, inside `clip` (right and bottom exclusive; the whole
// back buffer when not `clipped`).
struct GlyphRun {
  D3DCOLOR color = 0;
  bool clipped = true;
  int64_t left = 0, top = 0, right = 0, bottom = 0;
  std::vector<GlyphImage> glyphs;
};
// Records `run` in the device's frame among its draws, in its turn; the
// coverage is copied, so it need not outlive the call. False when `device`
// is null or not a device. Throws std::bad_alloc when the frame finds no
// room for it; nothing of it is then drawn.
bool DeviceDrawGlyphs(IDirect3DDevice9* device, const GlyphRun& run);

// ---------------------------------------------------------------------------
// Provided by the fonts.

// The window layer has opened a window on the display (SDL's video runs):
// where the process asked for its fonts ahead (standin/system_fonts.h),
// their setup starts loading now, on a thread of its own.
void DisplayWindowOpened();

}  // namespace standin::internal
