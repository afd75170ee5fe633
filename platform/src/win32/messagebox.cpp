// Message boxes for the stand-in.
//
// Provided: MessageBoxA with one OK button: recorded and answered at once
// while a test captures boxes; otherwise a modal box on the display (SDL's
// simple message box, over the owner window when it is one of ours), and
// where no display can show one, the same caption and text on standard
// error (the caption left out when the text repeats it). Returns IDOK once the box is dismissed, 0 when memory runs out.
// Left out: every button set but OK (the box offers OK whatever the type
// asks; the answer is always IDOK), default-button and modality flags.
// Depends on: SDL2 message boxes (which open the display themselves when
// video is not running), the capture seam in testing.cpp.
#include <cstdio>
#include <cstring>
#include <new>

#include "standin/testing.h"
#include "win32/window_layer.h"

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) try {
  const char* shownText = text ? text : "";
  // a null caption is shown as "Error", as the platform does
  const char* shownCaption = caption ? caption : "Error";
  if (standin::CapturingMessageBoxes()) {
    standin::RecordMessageBox({owner, shownText, shownCaption, type});
    return IDOK;
  }
  Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
  if ((type & 0xF0) == MB_ICONERROR) flags = SDL_MESSAGEBOX_ERROR;
  if ((type & 0xF0) == MB_ICONWARNING) flags = SDL_MESSAGEBOX_WARNING;
  const standin::window::Window* window = standin::window::FindWindow(owner);
  SDL_Window* parent = window ? window->sdl : nullptr;
  if (SDL_ShowSimpleMessageBox(flags, shownCaption, shownText, parent) == 0) return IDOK;
  // the caption above the text, unless the text already says it
  if (std::strstr(shownText, shownCaption) == nullptr) std::fprintf(stderr, "%s\n", shownCaption);
  std::fprintf(stderr, "%s\n", shownText);
  std::fflush(stderr);
  return IDOK;
} catch (const std::bad_alloc&) {
  return 0;  // the platform's result for a box that could not be shown
}
