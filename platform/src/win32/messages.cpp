// The thread's message queue for the window layer: messages posted and the
// display's events turned into messages (through input.cpp), taken in
// order, and the default window procedure.
//
// Provided: PeekMessageA, GetMessageA, TranslateMessage, DispatchMessageA,
// PostMessageA, SendMessageA, PostQuitMessage, DefWindowProcA (WM_CLOSE,
// Alt+F4 and the system commands); the key state moved as each key message
// is taken (input.cpp keeps and reports it).
// Left out: timers, character messages (TranslateMessage does nothing).
// Depends on: SDL2 events, input.cpp, window.cpp (the windows and their
// procedures).
//
// Choices where the platform leaves room:
// - WM_QUIT is taken once nothing else waits in the queue.
// - With no display and nothing queued, GetMessageA returns -1 instead of
//   waiting for ever: no message could ever arrive.
#include <algorithm>
#include <new>
#include <vector>

#include "win32/window_layer.h"
#include "internal.h"

using standin::window::FindWindow;
using standin::window::HandleOf;
using standin::window::Layer;
using standin::window::QueuedMessage;
using standin::window::TheLayer;
using standin::window::Window;
using standin::window::CallProcedure;

namespace {

// The next message that passes the filter, or the queue's end.
std::deque<QueuedMessage>::iterator FindQueued(HWND handle, UINT filterMin, UINT filterMax) {
  Layer& layer = TheLayer();
  return std::find_if(layer.queue.begin(), layer.queue.end(), [&](const QueuedMessage& queued) {
    if (handle && queued.msg.hwnd != handle) return false;
    if (filterMin == 0 && filterMax == 0) return true;
    return queued.msg.message >= filterMin && queued.msg.message <= filterMax;
  });
}

bool QuitPasses(UINT filterMin, UINT filterMax) {
  return (filterMin == 0 && filterMax == 0) || (WM_QUIT >= filterMin && WM_QUIT <= filterMax);
}

// Moves the display's pending events into the queue as messages.
void PumpDisplay() {
  Layer& layer = TheLayer();
  if (!layer.videoReady) return;
  SDL_Event event;
  std::vector<QueuedMessage> messages;
  while (SDL_PollEvent(&event)) {
    // which events count, and for which window, input.cpp's table says
    const Uint32 windowId = standin::window::EventWindowId(event);
    if (windowId == 0) continue;
    SDL_Window* sdl = SDL_GetWindowFromID(windowId);
    for (const auto& window : layer.windows) {
      if (sdl && window->sdl == sdl) {
        // a resized window's surface is made anew (and the old one freed) the
        // next time it is asked for: its borrower must let go now
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          standin::window::EndLending(window.get());
        }
        standin::window::TranslateEvent(event, window.get(), &messages);
        break;
      }
    }
  }
  for (QueuedMessage& message : messages) layer.queue.push_back(message);
}

// Takes or copies the next message; false when none passes the filter.
bool NextMessage(MSG* msg, HWND handle, UINT filterMin, UINT filterMax, bool remove) {
  Layer& layer = TheLayer();
  PumpDisplay();
  auto found = FindQueued(handle, filterMin, filterMax);
  if (found != layer.queue.end()) {
    const QueuedMessage queued = *found;
    if (remove) {
      layer.queue.erase(found);
      if (queued.keyVk >= 0) standin::window::ApplyKey(queued.keyVk, queued.keyDown);
    }
    *msg = queued.msg;
    return true;
  }
  if (layer.quitPosted && QuitPasses(filterMin, filterMax)) {
    if (remove) layer.quitPosted = false;
    *msg = MSG{};
    msg->message = WM_QUIT;
    msg->wParam = static_cast<WPARAM>(layer.quitCode);
    msg->time = GetTickCount();
    msg->pt = standin::window::CursorPosition();
    return true;
  }
  return false;
}

void Enqueue(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  QueuedMessage queued;
  queued.msg.hwnd = handle;
  queued.msg.message = message;
  queued.msg.wParam = wParam;
  queued.msg.lParam = lParam;
  queued.msg.time = GetTickCount();
  queued.msg.pt = standin::window::CursorPosition();
  TheLayer().queue.push_back(queued);
}

}  // namespace

BOOL WINAPI PeekMessageA(LPMSG msg, HWND handle, UINT filterMin, UINT filterMax, UINT removeMessage) try {
  if (!msg) return FALSE;
  return NextMessage(msg, handle, filterMin, filterMax, (removeMessage & PM_REMOVE) != 0) ? TRUE : FALSE;
} catch (const std::bad_alloc&) {
  standin::internal::NoteOutOfMemory();
  return FALSE;  // the display's events wait in its own queue
}

BOOL WINAPI GetMessageA(LPMSG msg, HWND handle, UINT filterMin, UINT filterMax) try {
  if (!msg || (handle && !FindWindow(handle))) return -1;
  for (;;) {
    if (NextMessage(msg, handle, filterMin, filterMax, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
    if (!TheLayer().videoReady) return -1;  // nothing could ever arrive
    SDL_WaitEvent(nullptr);
  }
} catch (const std::bad_alloc&) {
  standin::internal::NoteOutOfMemory();
  return -1;
}

BOOL WINAPI TranslateMessage(const MSG*) { return FALSE; }

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
  if (!msg || !msg->hwnd) return 0;  // thread messages have no procedure
  return CallProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL WINAPI PostMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) try {
  if (handle && !FindWindow(handle)) return FALSE;
  Enqueue(handle, message, wParam, lParam);
  return TRUE;
} catch (const std::bad_alloc&) {
  standin::internal::NoteOutOfMemory();
  return FALSE;
}

LRESULT WINAPI SendMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  return CallProcedure(handle, message, wParam, lParam);
}

void WINAPI PostQuitMessage(int exitCode) {
  TheLayer().quitPosted = true;
  TheLayer().quitCode = exitCode;
}

LRESULT WINAPI DefWindowProcA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: return TRUE;
    case WM_CLOSE: DestroyWindow(handle); return 0;
    case WM_PAINT:
      if (Window* window = FindWindow(handle)) window->needsPaint = false;
      return 0;
    case WM_SYSKEYDOWN:
      // Alt+F4: bit 29 of lParam says Alt was held
      if (wParam == VK_F4 && (lParam & (LPARAM{1} << 29))) SendMessageA(handle, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_CLOSE: SendMessageA(handle, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(handle, SW_MINIMIZE); break;
        case SC_RESTORE: ShowWindow(handle, SW_RESTORE); break;
        default: break;
      }
      return 0;
    default: return 0;
  }
}

