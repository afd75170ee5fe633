// A window class whose procedure hands every message to DefWindowProc, and a
// window of it: for the tests and programs that need a window and none of
// its messages. Written against windows.h alone, so it serves the stand-in
// and the real platform (the differential scenes' Windows build) alike.
#pragma once

#include <windows.h>

namespace plain_window {

inline LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// The class record named `name`: that procedure, in this module.
inline WNDCLASSEXA Class(const char* name) {
  WNDCLASSEXA record{};
  record.cbSize = sizeof record;
  record.lpfnWndProc = Procedure;
  record.hInstance = GetModuleHandleA(nullptr);
  record.lpszClassName = name;
  return record;
}

// Registers the class `name` and makes a window of it, titled `name`;
// nullptr when either fails.
inline HWND Make(const char* name, DWORD style, int x, int y, int width, int height) {
  const WNDCLASSEXA record = Class(name);
  if (!RegisterClassExA(&record)) return nullptr;
  return CreateWindowExA(0, name, name, style, x, y, width, height, nullptr, nullptr, record.hInstance, nullptr);
}

}  // namespace plain_window
