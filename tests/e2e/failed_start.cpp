// The program's process entry with one start-up step made to fail through
// the stand-in's fault injection, for the end-to-end test of the reports a
// failed start shows on a real display.
//   e2e_failed_start CreateWindow|CreateDevice
#include <cstdio>
#include <cstring>

#include <windows.h>

#include "standin/testing.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: e2e_failed_start CreateWindow|CreateDevice\n");
    return 2;
  }
  if (std::strcmp(argv[1], "CreateWindow") == 0) {
    standin::FailCalls(standin::Op::CreateWindow, 0, standin::kForever);
  } else if (std::strcmp(argv[1], "CreateDevice") == 0) {
    standin::FailCalls(standin::Op::CreateDevice, 0, standin::kForever);
  } else {
    std::fprintf(stderr, "e2e_failed_start: unknown step '%s'\n", argv[1]);
    return 2;
  }
  char commandLine[] = "";
  return WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
}
