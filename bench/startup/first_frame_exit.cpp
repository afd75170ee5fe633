// Linked into the start-up bench's copy of the viewer
// (tangent-frames-first-frame, built with the benchmarks): the process ends
// with exit code 0 as soon as its first frame has reached the window, so that
// bench/startup.sh can time a start from process start to the first frame.
// The viewer and the platform know nothing of it; it rides on the window
// layer's generic hook on presents.
#include <cstdlib>

#include <standin/window_testing.h>

namespace {

const bool kInstalled = [] {
  standin::SetFrameHook([](HWND, unsigned presents) {
    if (presents == 1) std::_Exit(0);
  });
  return true;
}();

}  // namespace
