// The window layer's shared state: what window.cpp (windows, classes, the
// message queue), input.cpp (display events to messages) and icon.cpp
// (icons, cursors, brushes) hold together. Nothing outside these files
// includes this.
#pragma once

#include <SDL.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "standin/window_testing.h"

namespace standin::window {

// An icon loaded from the program's resources; system icons have no pixels.
struct Icon {
  unsigned resourceId = 0;
  IconImage image;
};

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
  Frame lastFrame;  // memory windows only: a display window's frame is its surface
  unsigned presents = 0;
};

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
  BYTE keyDown[256] = {};
  BYTE keyToggled[256] = {};
  unsigned heldButtons = 0;  // MK_ button flags as the delivered input left them
  POINT cursor{};            // last pointer position in screen pixels
  bool videoReady = false;
  std::function<void(HWND, unsigned)> frameHook;
  std::vector<std::unique_ptr<Icon>> icons;

  ~Layer();
};

Layer& TheLayer();
Window* FindWindow(HWND handle);
inline HWND HandleOf(Window* window) { return reinterpret_cast<HWND>(window); }

// Starts SDL video on first use; false when no display can be opened.
bool EnsureVideo();

// input.cpp: appends the messages for one display event aimed at `window`.
void TranslateEvent(const SDL_Event& event, Window* window, std::vector<QueuedMessage>* out);
// input.cpp: the display event that an injected description stands for.
SDL_Event MakeEvent(const InputEvent& input, Uint32 windowId);

// icon.cpp: a surface for SDL_SetWindowIcon (caller frees), or null.
SDL_Surface* IconSurface(HICON icon);

}  // namespace standin::window
