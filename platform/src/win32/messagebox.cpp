// Message boxes for the stand-in.
//
// Provided: MessageBoxA with one OK button: recorded and answered at once
// while a test captures boxes; otherwise a modal box on the display (SDL's
// simple message box, over the owner window when it is one of ours), and
// where no display can show one, the same caption and text on standard
// error (the caption left out when the text repeats it). Returns IDOK once
// the box is dismissed, 0 when memory runs out.
// Left out: every button set but OK (the box offers OK whatever the type
// asks; the answer is always IDOK), default-button and modality flags.
// Depends on: SDL2 message boxes (which open the display themselves when
// video is not running), the capture seam in testing.cpp.
//
// SDL shows a box on X from a child process of its own and waits for it. A
// program ended while its box is up (SIGTERM, Ctrl+C) must not leave that
// child on the screen, holding its own connection to the display: a child
// forked while a box is being shown is ended by the system when the thread
// that shows the box goes.
#include <pthread.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "standin/testing.h"
#include "win32/window_layer.h"
#include "internal.h"

namespace {

std::atomic<bool> showingBox{false};
std::atomic<pid_t> boxOwner{0};

// In every child forked by this process (pthread_atfork): one forked while a
// box is shown is tied to the program's life.
void TieBoxChild() {
  if (!showingBox.load()) return;
#if defined(__linux__)
  prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
  // the program may have ended before the tie was made
  if (getppid() != boxOwner.load()) _exit(1);
}

// Marks the time a box is up, so that the child SDL forks for it is tied.
class ShowingBox {
 public:
  ShowingBox() {
    static std::once_flag registered;
    std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, TieBoxChild); });
    boxOwner.store(getpid());
    showingBox.store(true);
  }
  ~ShowingBox() { showingBox.store(false); }
  ShowingBox(const ShowingBox&) = delete;
  ShowingBox& operator=(const ShowingBox&) = delete;
};

bool ShowBox(Uint32 flags, const char* caption, const char* text, SDL_Window* parent) {
  const ShowingBox showing;
  return SDL_ShowSimpleMessageBox(flags, caption, text, parent) == 0;
}

}  // namespace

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
  if (ShowBox(flags, shownCaption, shownText, parent)) return IDOK;
  // the caption above the text, unless the text already says it
  if (std::strstr(shownText, shownCaption) == nullptr) std::fprintf(stderr, "%s\n", shownCaption);
  std::fprintf(stderr, "%s\n", shownText);
  std::fflush(stderr);
  return IDOK;
} catch (const std::bad_alloc&) {
  standin::internal::NoteOutOfMemory();
  return 0;  // the platform's result for a box that could not be shown
}
