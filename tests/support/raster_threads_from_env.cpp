// Linked into the device's threaded suites: before any test runs, the
// raster's thread count and tile size come from the environment when it
// sets them, so that a ThreadSanitizer run (the tsan preset sets both)
// draws every frame of every case on the pool's threads, small frames too,
// in many tiles:
//   TF_TEST_RASTER_THREADS  threads of devices made from then on (1..256)
//   TF_TEST_RASTER_TILE     side of the raster's square tiles in pixels
// Unset, the raster keeps its own choices. A case that sets them itself
// wins for its own devices.
#include <cstdio>
#include <cstdlib>

#include <standin/device_testing.h>

namespace {

// A whole number from 1 to `most`, or 0 when `name` is unset; a value that
// is set but no such number ends the run rather than test something else.
int FromEnvironment(const char* name, int most) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 1 || value > most) {
    std::fprintf(stderr, "%s='%s': expected a whole number from 1 to %d\n", name, text, most);
    std::exit(2);
  }
  return static_cast<int>(value);
}

const bool applied = [] {
  if (const int threads = FromEnvironment("TF_TEST_RASTER_THREADS", 256)) standin::SetRasterThreads(threads);
  if (const int tile = FromEnvironment("TF_TEST_RASTER_TILE", 4096)) standin::SetRasterTileSize(tile);
  return true;
}();

}  // namespace
