// The one way the program reports a failure: a modal box with no owner whose
// caption is the message and whose text says where the report was made.
#include <cstdio>

#include <windows.h>

#include "draw.h"

void ShowError(const char* message, const char* file, const char* function, int line) {
  // a report must never fail itself: missing strings show as empty ones and a
  // text too long for the box is cut short by snprintf
  const char* const shown = message != nullptr ? message : "";
  char text[300];
  std::snprintf(text, sizeof text, "ERROR: %s\n\nFile: %s\nFunction: %s\nLine: %d\n", shown,
                file != nullptr ? file : "", function != nullptr ? function : "", line);
  MessageBoxA(nullptr, text, shown, MB_OK);
}
