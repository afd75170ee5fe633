// The program's window and main loop.
#pragma once

#include <windows.h>

// The window's title, also the name of its class.
extern const char* const kWindowTitle;

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);
