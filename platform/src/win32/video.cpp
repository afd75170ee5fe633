// Starting SDL's video for the window layer, once, on the first window: only
// the display that is set is tried, an invisible driver is refused unless
// asked for by name, and a window that cannot be had is said why on
// standard error.
// Depends on: SDL2 video, display_connection.cpp (watching the X
// connection once video runs).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "win32/window_layer.h"

namespace standin::window {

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

}  // namespace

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
  // in a web page the one display is the page's canvas, SDL's one driver;
  // keys reach the program only while the canvas has the focus, so that the
  // rest of the page and the browser keep theirs
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "emscripten");
  SDL_SetHint(SDL_HINT_EMSCRIPTEN_KEYBOARD_ELEMENT, "#canvas");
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

}  // namespace standin::window
