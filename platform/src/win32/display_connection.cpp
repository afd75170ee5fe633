// The end of the display connection while the program runs.
//
// Xlib's own handler of a broken connection prints "X connection to :N
// broken" and calls exit(), whose exit handlers and static destructors then
// call into the broken connection again (and print the line again) or wait
// on threads that never finish. This one prints one line naming the display
// and ends the process with _exit(), running nothing more: no window or
// device is left to save, and the display that showed them is gone.
// Depends on: Xlib (the same library SDL's X11 driver opens), when built with
// it (STANDIN_XLIB); elsewhere the display library's own handling stands.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "win32/window_layer.h"

#if defined(STANDIN_XLIB)
#include <X11/Xlib.h>
#endif

namespace standin::window {

#if defined(STANDIN_XLIB)
namespace {

int ConnectionBroken(Display* display) {
  const char* name = display ? DisplayString(display) : nullptr;
  char line[512];
  const int length = std::snprintf(line, sizeof line,
                                   "%s: lost the connection to the display '%s' (its X server ended or closed "
                                   "the connection); exiting with code %d\n",
                                   program_invocation_short_name, name ? name : "", kLostDisplayExitCode);
  if (length > 0) {
    const size_t size = static_cast<size_t>(length) < sizeof line ? static_cast<size_t>(length) : sizeof line - 1;
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line, size);
  }
  _exit(kLostDisplayExitCode);
}

}  // namespace

void WatchDisplayConnection() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "x11") == 0) XSetIOErrorHandler(ConnectionBroken);
}
#else
void WatchDisplayConnection() {}
#endif

}  // namespace standin::window
