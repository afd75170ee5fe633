// The viewer's whole frame (sphere, 720 lines, overlay) at 800 x 600 on one
// thread, drawn into a memory window again and again: built both for the
// desktop (bench_web_frame_cost, with the benchmarks) and for the web
// (bench_web_frame_cost.html, run in the browser by bench/web.py), so the two
// costs are the same work. Prints "<frames> <ms per frame>" on standard
// output (in the page: its console) and ends with exit code 0.
//
//   bench_web_frame_cost [FRAMES]      (default 300, after 30 unmeasured and a second)
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "draw.h"
#include "standin/device_testing.h"
#include "standin/testing.h"
#include "standin/window_testing.h"

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
  if (frames <= 0) {
    std::fprintf(stderr, "usage: bench_web_frame_cost [FRAMES]\n");
    return 2;
  }
  standin::CaptureMessageBoxes(true);
  standin::SetRasterThreads(1);
  HWND window = standin::CreateMemoryWindow(800, 600);
  if (!Create(window)) {
    std::fprintf(stderr, "frame_cost: the device could not be set up\n");
    return 1;
  }
  // unmeasured: 30 frames and at least a second, by when a browser has
  // replaced its first, quickly compiled code with the optimised one (which
  // it compiles as the code runs)
  using Clock = std::chrono::steady_clock;
  const Clock::time_point warm = Clock::now() + std::chrono::seconds(1);
  for (int i = 0; i < 30 || Clock::now() < warm; ++i) Render();
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < frames; ++i) Render();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::printf("%d %.3f\n", frames, ms / frames);
  std::fflush(stdout);
  Destroy();
  return 0;
}
