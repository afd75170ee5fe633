// The window layer's parts and who owns what. Nothing outside platform/src/win32/
// includes this.
//
//   window.cpp  the layer's state, classes, windows, calling a window's procedure
//   video.cpp   SDL video, started with the first window
//   messages.cpp  the message queue, the quit flag, the default procedure;
//               pumps the display's events and asks input.cpp for their messages
//   window_present.cpp  the device's seam (internal.h): client size,
//               presenting, lending pixels, the display mode
//   window_testing.cpp  the test seams (standin/window_testing.h)
//   clock.cpp   GetTickCount
//   input.cpp   display events to messages (one table), and the input state
//               they leave: keys down and toggled, buttons held, the cursor
//   icon.cpp    icons loaded from the program's resources, and their pixels
//               as SDL surfaces for window.cpp
//   messagebox.cpp  finds a box's owner window, nothing else of the layer
//   display_connection.cpp  the X connection's end, beside SDL's own use of it
//
// The window files call into input.cpp and icon.cpp, never the other way:
// those call nothing of them but the public GetTickCount, and touch none of
// the layer's state (input.cpp reads only the window it is handed).
#pragma once

#include <SDL.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "standin/window_testing.h"

namespace standin::window {

// ---------------------------------------------------------------------------
// window.cpp (the types every window file shares)

struct WindowClass {
  std::string name;
  WNDCLASSEXA record{};  // as given; lpszClassName points at `name`
};

struct Window {
  WNDPROC procedure = nullptr;
  std::string title;
  DWORD style = 0;
  HICON icon = nullptr;
  int clientWidth = 0;
  int clientHeight = 0;
  bool presentsToMemory = false;
  SDL_Window* sdl = nullptr;  // null for a memory window
  bool visible = false;
  bool needsPaint = false;
  bool destroying = false;
  // memory windows only: a display window's frame is its surface (and here
  // only whether it is complete)
  Frame lastFrame;
  unsigned presents = 0;
  // the pixels a device draws in while lent to it (BorrowWindowPixels): a
  // memory window's frame, a display window's surface
  uint32_t* lentPixels = nullptr;
  void* borrower = nullptr;
  void (*pixelsGone)(void*, bool) = nullptr;
};

// Ends a window's lending of its pixels, telling the borrower first whether
// to keep what it drew there (false: the frame was taken with them).
void EndLending(Window* window, bool keep = true);

// A message waiting in the queue, with the key it moves (if any): the key
// state changes only when the message is taken, as GetKeyState reports.
struct QueuedMessage {
  MSG msg{};
  int keyVk = -1;
  bool keyDown = false;
};

struct Layer {
  std::vector<std::unique_ptr<WindowClass>> classes;
  std::vector<std::unique_ptr<Window>> windows;
  std::deque<QueuedMessage> queue;
  bool quitPosted = false;
  int quitCode = 0;
  bool videoReady = false;
  std::function<void(HWND, unsigned)> frameHook;

  ~Layer();
};

// The one layer of the process, made on first use.
Layer& TheLayer();
Window* FindWindow(HWND handle);
inline HWND HandleOf(Window* window) { return reinterpret_cast<HWND>(window); }
// Sends `message` to the window's procedure (the default one without); 0
// for a window that is gone.
LRESULT CallProcedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);

// ---------------------------------------------------------------------------
// video.cpp

// Starts SDL's video once; false, with a line on stderr saying why, when no
// display can be had.
bool EnsureVideo();

// ---------------------------------------------------------------------------
// display_connection.cpp

// The exit code of a program whose display went away while it ran.
constexpr int kLostDisplayExitCode = 3;
// Called once SDL's video runs: on X, a connection to the server that breaks
// (the server ended, or closed the connection) ends the process at once
// with one line on stderr naming the display, and kLostDisplayExitCode.
void WatchDisplayConnection();

// ---------------------------------------------------------------------------
// input.cpp

// The SDL window an event is aimed at; 0 for an event that gives no message.
Uint32 EventWindowId(const SDL_Event& event);
// Appends the messages one display event gives `window`, in order.
void TranslateEvent(const SDL_Event& event, Window* window, std::vector<QueuedMessage>* out);
// The display event that an injected description stands for.
SDL_Event MakeEvent(const InputEvent& input, Uint32 windowId);
// A key message has been taken: the key state moves.
void ApplyKey(int virtualKey, bool down);
// The pointer's last position in screen pixels, as messages carry it.
POINT CursorPosition();
// No key held or toggled, no button held, the pointer at 0, 0.
void ForgetInput();

// ---------------------------------------------------------------------------
// icon.cpp

// A surface for SDL_SetWindowIcon (the caller frees it), or null.
SDL_Surface* IconSurface(HICON icon);

}  // namespace standin::window
