// Parts of the software device's raster on their own, each a ratio of two
// timings taken in the same run:
//
//   BM_PoolRoundTrip/T  one empty batch of T jobs on a pool of T threads:
//                       us_trip per batch and us_thread per thread woken
//   BM_Clear/W/H/T      the command list clearing colour (a colour of unlike
//                       bytes) and depth at W x H with T threads, flushed:
//                       x_memset beside memset of the same bytes on one core
//   BM_Fill/W/H         the clear's fill of one buffer of W x H colour pixels:
//                       x_memset beside memset of the same bytes
//
//   build/bench_raster_parts --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "d3d9/command_list.h"
#include "d3d9/tile_raster.h"

namespace {

using standin::device::CommandList;
using standin::device::RenderTarget;
using standin::device::WorkerPool;

// Seconds per call of `work`, the best of several timed batches.
template <typename Work>
double SecondsPerCall(Work work, int calls = 20) {
  using clock = std::chrono::steady_clock;
  double best = 1e9;
  for (int batch = 0; batch < 15; ++batch) {
    const auto start = clock::now();
    for (int i = 0; i < calls; ++i) work();
    best = std::min(best, std::chrono::duration<double>(clock::now() - start).count() / calls);
  }
  return best;
}

void Nothing(void*, int) {}

void BM_PoolRoundTrip(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  WorkerPool pool(threads);
  auto trip = [&] { pool.Run(threads, threads - 1, &Nothing, nullptr); };
  trip();  // the workers start on the first batch
  for (auto _ : state) trip();
  const double seconds = SecondsPerCall(trip, 200);
  state.counters["us_trip"] = seconds * 1e6;
  state.counters["us_thread"] = seconds * 1e6 / std::max(threads - 1, 1);
}

void PoolSizes(benchmark::internal::Benchmark* b) {
  const int processors = static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
  for (int threads : {2, 4, processors}) {
    if (threads <= processors) b->Arg(threads);
  }
  b->ArgName("threads")->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_PoolRoundTrip)->Apply(PoolSizes);

struct Buffers {
  std::vector<uint32_t> colour;
  std::vector<uint16_t> depth;
  explicit Buffers(size_t pixels) : colour(pixels), depth(pixels) {}
  void Memset() {
    std::memset(colour.data(), 0x40, colour.size() * sizeof(uint32_t));
    std::memset(depth.data(), 0xFF, depth.size() * sizeof(uint16_t));
    benchmark::ClobberMemory();
  }
};

void BM_Clear(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const int threads = static_cast<int>(state.range(2));
  Buffers buffers(static_cast<size_t>(width) * height);
  CommandList list(width, height, threads, 0);
  list.BindTarget(RenderTarget{buffers.colour.data(), buffers.depth.data(), width, height, 0, 0, width, height});
  auto clear = [&] {
    list.Clear(0, 0, width, height, true, 0xFF203040u, true, 0x7FFF);
    list.Flush();
    benchmark::ClobberMemory();
  };
  for (auto _ : state) clear();
  state.counters["x_memset"] = SecondsPerCall(clear) / SecondsPerCall([&] { buffers.Memset(); });
}
BENCHMARK(BM_Clear)
    ->ArgNames({"w", "h", "threads"})
    ->Args({800, 600, 1})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 0})
    ->Unit(benchmark::kMicrosecond);

void BM_Fill(benchmark::State& state) {
  const size_t pixels = static_cast<size_t>(state.range(0)) * state.range(1);
  std::vector<uint32_t> colour(pixels);
  auto fill = [&] {
    standin::device::Fill(colour.data(), pixels, 0xFF203040u);
    benchmark::ClobberMemory();
  };
  auto memset = [&] {
    std::memset(colour.data(), 0x40, pixels * sizeof(uint32_t));
    benchmark::ClobberMemory();
  };
  for (auto _ : state) fill();
  state.counters["x_memset"] = SecondsPerCall(fill) / SecondsPerCall(memset);
}
BENCHMARK(BM_Fill)->ArgNames({"w", "h"})->Args({800, 600})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
