// The program's window and main loop.
#pragma once

#include <windows.h>

#include <string>

// The window's title, also the name of its class.
extern const char* const kWindowTitle;

// The mesh file the command line names: the whole line without the blanks
// around it and without the quotes around a name with blanks; empty for none.
std::string MeshFileArgument(const char* commandLine);

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);
