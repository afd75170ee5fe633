// The cost of one whole frame (sphere, 720 lines, overlay texts and bar) at
// 800x600 into a memory window, beside the floor it is measured against:
// clearing the colour and depth buffers of that size on the same device and
// presenting them (the device draws what it was given when it presents).
// The goal is a frame within twice the clear; compare the two in one run:
//
//   build/bench_frame --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// The snapshot tool's whole run (start to written PNG) is timed by
// bench/snapshot.sh.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "draw.h"
#include "standin/testing.h"
#include "standin/window_testing.h"

namespace {

// One device and mesh for the whole run, made on first use.
void EnsureViewer() {
  static const bool ready = [] {
    standin::CaptureMessageBoxes(true);
    HWND window = standin::CreateMemoryWindow(800, 600);
    if (!Create(window)) {
      std::fprintf(stderr, "bench_frame: the device could not be set up\n");
      std::exit(1);
    }
    return true;
  }();
  (void)ready;
}

void BM_Frame800x600(benchmark::State& state) {
  EnsureViewer();
  for (auto _ : state) Render();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Frame800x600)->Unit(benchmark::kMicrosecond);

void BM_ClearColourAndDepth800x600(benchmark::State& state) {
  EnsureViewer();
  for (auto _ : state) {
    ViewerState.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x88888800, 1.0f, 0);
    ViewerState.device->Present(nullptr, nullptr, nullptr, nullptr);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClearColourAndDepth800x600)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
