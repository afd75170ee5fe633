// Linked into the web test build of the viewer (tangent-frames-faults, never
// shipped): before WinMain starts, the page's query names a start-up step to
// fail through the stand-in's fault injection, so that the browser test sees
// a failed start's reports as the browser's dialogs.
//   tangent-frames-faults.html?fail=CreateWindow
//   tangent-frames-faults.html?fail=CreateDevice
// With no such query the program starts as shipped.
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "standin/testing.h"

namespace {

// The query's "fail" value (empty when there is none), allocated with malloc.
EM_JS(char*, QueryFailure, (), {
  var step = new URLSearchParams(location.search).get("fail") || "";
  var size = lengthBytesUTF8(step) + 1;
  var text = _malloc(size);
  stringToUTF8(step, text, size);
  return text;
});

const bool kInstalled = [] {
  char* step = QueryFailure();
  if (std::strcmp(step, "CreateWindow") == 0) {
    standin::FailCalls(standin::Op::CreateWindow, 0, standin::kForever);
  } else if (std::strcmp(step, "CreateDevice") == 0) {
    standin::FailCalls(standin::Op::CreateDevice, 0, standin::kForever);
  } else if (step[0] != '\0') {
    std::fprintf(stderr, "tangent-frames-faults: unknown step '%s'\n", step);
  }
  std::free(step);
  return true;
}();

}  // namespace
