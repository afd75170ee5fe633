// Display input to window messages, for the stand-in's window layer.
//
// Provided: SDL keyboard, mouse and window-close events turned into the
// messages Windows sends a top-level window (the table kEventRoutes):
// WM_KEYDOWN/WM_KEYUP with virtual-key codes (repeats included),
// WM_SYSKEYDOWN/WM_SYSKEYUP while Alt is held (and for F10), WM_MOUSEMOVE,
// WM_[LRM]BUTTONDOWN/UP and WM_MOUSEWHEEL, and WM_CLOSE for the close box;
// the input state those leave (GetKeyState, the buttons held, the cursor),
// owned here; the display events that injected input stands for.
// Left out: character messages, double clicks (no class asks for them), the
// extra mouse buttons, keys with no virtual-key code in the table below.
// Depends on: SDL2 event types (no video needed to translate), GetTickCount
// for the messages' time; the window a message is for is handed in.
//
// Mouse input is delivered as the real platform delivers it to a window that
// has not captured the mouse: moves and releases outside the client area go
// to whatever lies there, so they are dropped here even when the display
// reports them while a button is held.
#include <cstdlib>
#include <cstring>

#include "standin/window_testing.h"
#include "win32/window_layer.h"

namespace {

// Everything the delivered input has left behind, in one place.
struct InputState {
  BYTE keyDown[256] = {};
  BYTE keyToggled[256] = {};
  unsigned heldButtons = 0;  // MK_ button flags as the delivered input left them
  POINT cursor{};            // last pointer position in screen pixels
};

InputState& Input() {
  static InputState state;
  return state;
}

struct KeyMapping {
  SDL_Keycode sdl;
  int virtualKey;
  const char* name;  // SDL's name of the key
};

// SDL keycode -> virtual-key code, with SDL's name of the key (SDL can only
// look names up once its video is running; injected input needs them
// before). Letters (SDLK_a..SDLK_z -> 'A'..'Z'), digits (SDLK_0..SDLK_9 ->
// '0'..'9') and F1..F12 (VK_F1 + n) are mapped in VirtualKeyFor; everything
// else is here, the comment naming the Windows code where windows.h has no
// name for it. Both Shifts, Controls and Alts arrive as the one generic
// code, as the real messages carry them.
constexpr KeyMapping kKeys[] = {
    {SDLK_BACKSPACE, VK_BACK, "Backspace"},
    {SDLK_TAB, VK_TAB, "Tab"},
    {SDLK_RETURN, VK_RETURN, "Return"},
    {SDLK_KP_ENTER, VK_RETURN, "Keypad Enter"},
    {SDLK_LSHIFT, VK_SHIFT, "Left Shift"},
    {SDLK_RSHIFT, VK_SHIFT, "Right Shift"},
    {SDLK_LCTRL, VK_CONTROL, "Left Ctrl"},
    {SDLK_RCTRL, VK_CONTROL, "Right Ctrl"},
    {SDLK_LALT, VK_MENU, "Left Alt"},
    {SDLK_RALT, VK_MENU, "Right Alt"},
    {SDLK_PAUSE, VK_PAUSE, "Pause"},
    {SDLK_CAPSLOCK, VK_CAPITAL, "CapsLock"},
    {SDLK_ESCAPE, VK_ESCAPE, "Escape"},
    {SDLK_SPACE, VK_SPACE, "Space"},
    {SDLK_PAGEUP, VK_PRIOR, "PageUp"},
    {SDLK_PAGEDOWN, VK_NEXT, "PageDown"},
    {SDLK_END, VK_END, "End"},
    {SDLK_HOME, VK_HOME, "Home"},
    {SDLK_LEFT, VK_LEFT, "Left"},
    {SDLK_UP, VK_UP, "Up"},
    {SDLK_RIGHT, VK_RIGHT, "Right"},
    {SDLK_DOWN, VK_DOWN, "Down"},
    {SDLK_PRINTSCREEN, 0x2C, "PrintScreen"},    // VK_SNAPSHOT
    {SDLK_INSERT, VK_INSERT, "Insert"},
    {SDLK_DELETE, VK_DELETE, "Delete"},
    {SDLK_LGUI, 0x5B, "Left GUI"},              // VK_LWIN
    {SDLK_RGUI, 0x5C, "Right GUI"},             // VK_RWIN
    {SDLK_APPLICATION, 0x5D, "Application"},    // VK_APPS
    {SDLK_KP_0, 0x60, "Keypad 0"},              // VK_NUMPAD0
    {SDLK_KP_1, 0x61, "Keypad 1"},
    {SDLK_KP_2, 0x62, "Keypad 2"},
    {SDLK_KP_3, 0x63, "Keypad 3"},
    {SDLK_KP_4, 0x64, "Keypad 4"},
    {SDLK_KP_5, 0x65, "Keypad 5"},
    {SDLK_KP_6, 0x66, "Keypad 6"},
    {SDLK_KP_7, 0x67, "Keypad 7"},
    {SDLK_KP_8, 0x68, "Keypad 8"},
    {SDLK_KP_9, 0x69, "Keypad 9"},              // VK_NUMPAD9
    {SDLK_KP_MULTIPLY, 0x6A, "Keypad *"},       // VK_MULTIPLY
    {SDLK_KP_PLUS, 0x6B, "Keypad +"},           // VK_ADD
    {SDLK_KP_MINUS, 0x6D, "Keypad -"},          // VK_SUBTRACT
    {SDLK_KP_PERIOD, 0x6E, "Keypad ."},         // VK_DECIMAL
    {SDLK_KP_DIVIDE, 0x6F, "Keypad /"},         // VK_DIVIDE
    {SDLK_NUMLOCKCLEAR, 0x90, "Numlock"},       // VK_NUMLOCK
    {SDLK_SCROLLLOCK, 0x91, "ScrollLock"},      // VK_SCROLL
    {SDLK_SEMICOLON, 0xBA, ";"},                // VK_OEM_1
    {SDLK_EQUALS, 0xBB, "="},                   // VK_OEM_PLUS
    {SDLK_COMMA, 0xBC, ","},                    // VK_OEM_COMMA
    {SDLK_MINUS, 0xBD, "-"},                    // VK_OEM_MINUS
    {SDLK_PERIOD, 0xBE, "."},                   // VK_OEM_PERIOD
    {SDLK_SLASH, 0xBF, "/"},                    // VK_OEM_2
    {SDLK_BACKQUOTE, 0xC0, "`"},                // VK_OEM_3
    {SDLK_LEFTBRACKET, 0xDB, "["},              // VK_OEM_4
    {SDLK_BACKSLASH, 0xDC, "\\"},               // VK_OEM_5
    {SDLK_RIGHTBRACKET, 0xDD, "]"},             // VK_OEM_6
    {SDLK_QUOTE, 0xDE, "'"},                    // VK_OEM_7
};

// 0 for a key with no virtual-key code.
int VirtualKeyFor(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
  if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
  if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + (key - SDLK_F1);
  for (const KeyMapping& mapping : kKeys) {
    if (mapping.sdl == key) return mapping.virtualKey;
  }
  return 0;
}

SDL_Keycode KeyFromName(const char* name) {
  if (!name || !*name) return SDLK_UNKNOWN;
  for (const KeyMapping& mapping : kKeys) {
    if (std::strcmp(mapping.name, name) == 0) return mapping.sdl;
  }
  if (name[0] == 'F' && name[1] >= '1' && name[1] <= '9') {
    const int number = std::atoi(name + 1);
    if (number >= 1 && number <= 12) return SDLK_F1 + (number - 1);
  }
  return SDL_GetKeyFromName(name);  // single characters: the character itself
}

unsigned ButtonFlag(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return MK_LBUTTON;
    case SDL_BUTTON_RIGHT: return MK_RBUTTON;
    case SDL_BUTTON_MIDDLE: return MK_MBUTTON;
    default: return 0;
  }
}

// The button flags and the modifier keys, as mouse messages carry them in
// wParam; modifiers as the key state stands.
WPARAM MouseFlags(unsigned buttons) {
  const InputState& input = Input();
  WPARAM flags = buttons;
  if (input.keyDown[VK_SHIFT]) flags |= MK_SHIFT;
  if (input.keyDown[VK_CONTROL]) flags |= MK_CONTROL;
  return flags;
}

bool InsideClient(const standin::window::Window& window, int x, int y) {
  return x >= 0 && y >= 0 && x < window.clientWidth && y < window.clientHeight;
}

POINT ScreenPoint(const standin::window::Window& window, int x, int y) {
  int left = 0, top = 0;
  if (window.sdl) SDL_GetWindowPosition(window.sdl, &left, &top);
  return POINT{left + x, top + y};
}

standin::window::QueuedMessage MouseMessage(standin::window::Window* window, UINT message, WPARAM wParam,
                                            int x, int y) {
  standin::window::QueuedMessage queued;
  queued.msg.hwnd = standin::window::HandleOf(window);
  queued.msg.message = message;
  queued.msg.wParam = wParam;
  // client coordinates, 16 bits each (negative ones never reach here)
  queued.msg.lParam = MAKELPARAM(x, y);
  queued.msg.time = GetTickCount();
  queued.msg.pt = ScreenPoint(*window, x, y);
  Input().cursor = queued.msg.pt;
  return queued;
}

void TranslateKey(const SDL_KeyboardEvent& key, standin::window::Window* window,
                  std::vector<standin::window::QueuedMessage>* out) {
  const int virtualKey = VirtualKeyFor(key.keysym.sym);
  if (virtualKey == 0) return;
  const bool down = key.type == SDL_KEYDOWN;
  const bool alt = (key.keysym.mod & KMOD_ALT) != 0 || virtualKey == VK_MENU;
  // keys with Alt held, and F10, are system keys
  const bool system = alt || virtualKey == VK_F1 + 9;
  standin::window::QueuedMessage queued;
  queued.msg.hwnd = standin::window::HandleOf(window);
  queued.msg.message = system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
  queued.msg.wParam = static_cast<WPARAM>(virtualKey);
  // repeat count 1; bit 29 Alt held; bit 30 the key was down before; bit 31 released
  LPARAM lParam = 1;
  if ((key.keysym.mod & KMOD_ALT) != 0) lParam |= LPARAM{1} << 29;
  if (!down || key.repeat) lParam |= LPARAM{1} << 30;
  if (!down) lParam |= LPARAM{1} << 31;
  queued.msg.lParam = lParam;
  queued.msg.time = GetTickCount();
  queued.msg.pt = Input().cursor;
  queued.keyVk = virtualKey;
  queued.keyDown = down;
  out->push_back(queued);
}

using standin::window::QueuedMessage;
using standin::window::Window;
using Messages = std::vector<QueuedMessage>;

void TranslateClose(const SDL_Event& event, Window* window, Messages* out) {
  if (event.window.event != SDL_WINDOWEVENT_CLOSE) return;
  QueuedMessage queued;
  queued.msg.hwnd = standin::window::HandleOf(window);
  queued.msg.message = WM_CLOSE;
  queued.msg.time = GetTickCount();
  queued.msg.pt = Input().cursor;
  out->push_back(queued);
}

void TranslateMotion(const SDL_Event& event, Window* window, Messages* out) {
  const SDL_MouseMotionEvent& motion = event.motion;
  if (!InsideClient(*window, motion.x, motion.y)) return;
  unsigned buttons = 0;
  if (motion.state & SDL_BUTTON_LMASK) buttons |= MK_LBUTTON;
  if (motion.state & SDL_BUTTON_RMASK) buttons |= MK_RBUTTON;
  if (motion.state & SDL_BUTTON_MMASK) buttons |= MK_MBUTTON;
  out->push_back(MouseMessage(window, WM_MOUSEMOVE, MouseFlags(buttons), motion.x, motion.y));
}

void TranslateButton(const SDL_Event& event, Window* window, Messages* out) {
  const SDL_MouseButtonEvent& button = event.button;
  const unsigned flag = ButtonFlag(button.button);
  if (flag == 0) return;
  const bool down = event.type == SDL_MOUSEBUTTONDOWN;
  // held or released wherever the pointer is; a message only inside the client area
  InputState& input = Input();
  if (down) {
    input.heldButtons |= flag;
  } else {
    input.heldButtons &= ~flag;
  }
  if (!InsideClient(*window, button.x, button.y)) return;
  UINT message = 0;
  int virtualKey = 0;
  switch (flag) {
    case MK_LBUTTON: message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; virtualKey = VK_LBUTTON; break;
    case MK_RBUTTON: message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; virtualKey = VK_RBUTTON; break;
    default: message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; virtualKey = VK_MBUTTON; break;
  }
  QueuedMessage queued = MouseMessage(window, message, MouseFlags(input.heldButtons), button.x, button.y);
  queued.keyVk = virtualKey;
  queued.keyDown = down;
  out->push_back(queued);
}

void TranslateWheel(const SDL_Event& event, Window* window, Messages* out) {
  const SDL_MouseWheelEvent& wheel = event.wheel;
  if (!InsideClient(*window, wheel.mouseX, wheel.mouseY) || wheel.y == 0) return;
  const int notches = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -wheel.y : wheel.y;
  QueuedMessage queued = MouseMessage(window, WM_MOUSEWHEEL, 0, wheel.mouseX, wheel.mouseY);
  // the delta in the high word, positive away from the user; the position
  // in screen coordinates
  queued.msg.wParam = MAKEWPARAM(MouseFlags(Input().heldButtons), notches * WHEEL_DELTA);
  queued.msg.lParam = MAKELPARAM(queued.msg.pt.x, queued.msg.pt.y);
  out->push_back(queued);
}

// SDL events -> window messages: the one place that says which events the
// layer listens to, which window each is aimed at, and what it becomes.
// Every other event is dropped.
struct EventRoute {
  Uint32 type;
  Uint32 (*windowId)(const SDL_Event&);
  void (*translate)(const SDL_Event&, Window*, Messages*);
};
constexpr EventRoute kEventRoutes[] = {
    // the close box -> WM_CLOSE; other window events give nothing
    {SDL_WINDOWEVENT, [](const SDL_Event& e) { return e.window.windowID; }, TranslateClose},
    // -> WM_KEYDOWN, or WM_SYSKEYDOWN with Alt held and for F10
    {SDL_KEYDOWN, [](const SDL_Event& e) { return e.key.windowID; },
     [](const SDL_Event& e, Window* w, Messages* out) { TranslateKey(e.key, w, out); }},
    // -> WM_KEYUP, or WM_SYSKEYUP
    {SDL_KEYUP, [](const SDL_Event& e) { return e.key.windowID; },
     [](const SDL_Event& e, Window* w, Messages* out) { TranslateKey(e.key, w, out); }},
    // -> WM_MOUSEMOVE inside the client area
    {SDL_MOUSEMOTION, [](const SDL_Event& e) { return e.motion.windowID; }, TranslateMotion},
    // -> WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN inside the client area
    {SDL_MOUSEBUTTONDOWN, [](const SDL_Event& e) { return e.button.windowID; }, TranslateButton},
    // -> WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP inside the client area
    {SDL_MOUSEBUTTONUP, [](const SDL_Event& e) { return e.button.windowID; }, TranslateButton},
    // -> WM_MOUSEWHEEL, one WHEEL_DELTA a notch
    {SDL_MOUSEWHEEL, [](const SDL_Event& e) { return e.wheel.windowID; }, TranslateWheel},
};

const EventRoute* RouteOf(const SDL_Event& event) {
  for (const EventRoute& route : kEventRoutes) {
    if (route.type == event.type) return &route;
  }
  return nullptr;
}

}  // namespace

namespace standin::window {

Uint32 EventWindowId(const SDL_Event& event) {
  const EventRoute* route = RouteOf(event);
  return route ? route->windowId(event) : 0;
}

void TranslateEvent(const SDL_Event& event, Window* window, std::vector<QueuedMessage>* out) {
  if (const EventRoute* route = RouteOf(event)) route->translate(event, window, out);
}

void ApplyKey(int virtualKey, bool down) {
  InputState& input = Input();
  const int key = virtualKey & 0xff;
  if (down && !input.keyDown[key]) input.keyToggled[key] ^= 1;
  input.keyDown[key] = down ? 1 : 0;
}

POINT CursorPosition() { return Input().cursor; }
void ForgetInput() { Input() = InputState{}; }

SDL_Event MakeEvent(const InputEvent& input, Uint32 windowId) {
  SDL_Event event;
  std::memset(&event, 0, sizeof event);
  switch (input.type) {
    case InputEvent::KeyDown:
    case InputEvent::KeyUp: {
      event.type = input.type == InputEvent::KeyDown ? SDL_KEYDOWN : SDL_KEYUP;
      event.key.windowID = windowId;
      event.key.state = input.type == InputEvent::KeyDown ? SDL_PRESSED : SDL_RELEASED;
      event.key.repeat = input.repeat ? 1 : 0;
      event.key.keysym.sym = KeyFromName(input.key);
      event.key.keysym.scancode = SDL_GetScancodeFromKey(event.key.keysym.sym);
      Uint16 mod = 0;
      if (input.alt) mod |= KMOD_LALT;
      if (input.shift) mod |= KMOD_LSHIFT;
      if (input.ctrl) mod |= KMOD_LCTRL;
      event.key.keysym.mod = mod;
      break;
    }
    case InputEvent::MouseMove: {
      event.type = SDL_MOUSEMOTION;
      event.motion.windowID = windowId;
      event.motion.x = input.x;
      event.motion.y = input.y;
      Uint32 state = 0;
      if (input.heldButtons & MK_LBUTTON) state |= SDL_BUTTON_LMASK;
      if (input.heldButtons & MK_RBUTTON) state |= SDL_BUTTON_RMASK;
      if (input.heldButtons & MK_MBUTTON) state |= SDL_BUTTON_MMASK;
      event.motion.state = state;
      break;
    }
    case InputEvent::ButtonDown:
    case InputEvent::ButtonUp:
      event.type = input.type == InputEvent::ButtonDown ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
      event.button.windowID = windowId;
      event.button.button = static_cast<Uint8>(input.button);
      event.button.state = input.type == InputEvent::ButtonDown ? SDL_PRESSED : SDL_RELEASED;
      event.button.clicks = 1;
      event.button.x = input.x;
      event.button.y = input.y;
      break;
    case InputEvent::Wheel:
      event.type = SDL_MOUSEWHEEL;
      event.wheel.windowID = windowId;
      event.wheel.y = input.wheel;
      event.wheel.preciseY = static_cast<float>(input.wheel);
      event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
      event.wheel.mouseX = input.x;
      event.wheel.mouseY = input.y;
      break;
    case InputEvent::CloseRequest:
      event.type = SDL_WINDOWEVENT;
      event.window.windowID = windowId;
      event.window.event = SDL_WINDOWEVENT_CLOSE;
      break;
  }
  return event;
}

}  // namespace standin::window

namespace standin {

void SetKeyDown(int virtualKey, bool down) { window::ApplyKey(virtualKey, down); }

}  // namespace standin

SHORT WINAPI GetKeyState(int virtualKey) {
  const InputState& input = Input();
  const int key = virtualKey & 0xff;
  // high bit (and so bit 0x80) while the key is down, bit 0 the toggle
  unsigned value = input.keyDown[key] ? 0xFF80u : 0u;
  value |= input.keyToggled[key];
  return static_cast<SHORT>(value);
}
