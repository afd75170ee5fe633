// GetTickCount: milliseconds of the steady clock, in 32 bits that wrap, or
// the test seam's manual count while a test sets one.
#include <chrono>

#include "standin/testing.h"
#include "windows.h"

DWORD WINAPI GetTickCount(void) {
  DWORD manual = 0;
  if (standin::ManualTickCount(&manual)) return manual;
  using namespace std::chrono;
  const auto since = steady_clock::now().time_since_epoch();
  return static_cast<DWORD>(duration_cast<milliseconds>(since).count());
}

