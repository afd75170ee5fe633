// Linked into the start-up bench's second copy of the viewer
// (tangent-frames-frame-cpu, built with the benchmarks): after a warm-up of
// 60 frames it counts the processor time the whole process spends (user and
// system, every thread) over the next 300 frames shown in the window, prints
// "<ms of CPU per frame> <frames per second>" on standard output and ends with
// exit code 0. bench/startup.sh runs it on its Xvfb. Like the first-frame
// copy it rides on the window layer's generic hook on presents.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <standin/window_testing.h>

namespace {

constexpr unsigned kWarmUp = 60;
constexpr unsigned kCounted = 300;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double WallSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

const bool kInstalled = [] {
  standin::SetFrameHook([](HWND, unsigned presents) {
    static double cpuStart = 0.0, wallStart = 0.0;
    if (presents == kWarmUp) {
      cpuStart = CpuSeconds();
      wallStart = WallSeconds();
    } else if (presents == kWarmUp + kCounted) {
      const double cpu = CpuSeconds() - cpuStart, wall = WallSeconds() - wallStart;
      std::printf("%.3f %.1f\n", cpu * 1000.0 / kCounted, kCounted / wall);
      std::fflush(stdout);
      std::_Exit(0);
    }
  });
  return true;
}();

}  // namespace
