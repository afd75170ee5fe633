// The software device's frame: draws and clears are recorded, already set up
// by the raster (device_raster.cpp), in a command list in the order they are
// made, and each is put in the bins of the screen tiles its bounds touch.
// When something reads the target (Present, a read-back, the font's text)
// the list is drawn: every tile with work runs through its bin in order on
// one of the pool's threads, which take tiles one at a time from a shared
// counter. A tile (by default a strip of whole rows, about 512 KB of colour
// and depth) stays in the core's cache while it is cleared and drawn. Tiles
// do not overlap and each draws its commands in submission order, so which
// thread takes which tile, and how many threads there are, changes no pixel.
//
// One thread calls the device; the workers only ever run inside Flush, which
// returns when they have finished, and they read the command list and the
// bins without changing them.
// Depends on: the raster (device_raster.cpp).
#include <algorithm>
#include <cstring>
#include "d3d9/device_raster.h"
#include "wide_paths.h"
#if defined(STANDIN_SSE2_PATHS)
#include <emmintrin.h>
#endif

namespace standin::device {

namespace {

// by default a tile is a strip of whole rows holding about this many bytes of
// colour and depth: it stays in a core's own cache (512 KB here), and its
// rows are one run of memory, which the processor streams in and out far
// faster than the scattered rows of a square tile (bench_device)
constexpr size_t kStripBytes = 512 * 1024;
constexpr int kLeastStripRows = 4, kMostStripRows = 128;

int StripRows(int width) {
  const size_t rows = kStripBytes / (static_cast<size_t>(std::max(width, 1)) * (sizeof(uint32_t) + sizeof(uint16_t)));
  return static_cast<int>(std::clamp<size_t>(rows, kLeastStripRows, kMostStripRows));
}
// a frame whose commands' bounds cover fewer pixels than this in all is drawn
// on the calling thread, unless the thread count was chosen: waking the workers costs more than they would save
// (bench_device: the viewer's frame at 800 x 600, 1.2 million, is as fast or
// faster on one thread)
constexpr uint64_t kSmallFrame = 2000000;
// a frame never presented is drawn in parts of this many commands, so the
// list stays bounded
constexpr size_t kLongestList = 1 << 16;

int ThreadsFor(int threads) {
#ifdef __EMSCRIPTEN__
  // a web page's one thread, so that any static server can serve it (threads
  // there need SharedArrayBuffer and the headers that allow it)
  (void)threads;
  return 1;
#endif
  if (threads > 0) return threads;
  const unsigned processors = std::thread::hardware_concurrency();
  return processors > 0 ? static_cast<int>(std::min(processors, 64u)) : 1;
}

// Fills at the speed of memset: byte-uniform values go to memset, others
// through wide stores.
void Fill32(uint32_t* out, size_t n, uint32_t value) {
  if ((value & 0xFF) * 0x01010101u == value) {
    std::memset(out, static_cast<int>(value & 0xFF), n * sizeof *out);
    return;
  }
  size_t i = 0;
#if defined(STANDIN_SSE2_PATHS)
  const __m128i v = _mm_set1_epi32(static_cast<int>(value));
  for (; i + 16 <= n; i += 16) {
    __m128i* p = reinterpret_cast<__m128i*>(out + i);
    _mm_storeu_si128(p, v), _mm_storeu_si128(p + 1, v), _mm_storeu_si128(p + 2, v), _mm_storeu_si128(p + 3, v);
  }
#endif
  for (; i < n; ++i) out[i] = value;
}

void Fill16(uint16_t* out, size_t n, uint16_t value) {
  if ((value & 0xFF) * 0x0101u == value) {
    std::memset(out, value & 0xFF, n * sizeof *out);
    return;
  }
  size_t i = 0;
#if defined(STANDIN_SSE2_PATHS)
  const __m128i v = _mm_set1_epi16(static_cast<short>(value));
  for (; i + 32 <= n; i += 32) {
    __m128i* p = reinterpret_cast<__m128i*>(out + i);
    _mm_storeu_si128(p, v), _mm_storeu_si128(p + 1, v), _mm_storeu_si128(p + 2, v), _mm_storeu_si128(p + 3, v);
  }
#endif
  for (; i < n; ++i) out[i] = value;
}


}  // namespace

// ---------------------------------------------------------------------------
// Workers
WorkerPool::WorkerPool(int threads) : threads_(ThreadsFor(threads)) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void WorkerPool::TakeJobs() {
  for (int i = next_.fetch_add(1, std::memory_order_relaxed); i < jobs_;
       i = next_.fetch_add(1, std::memory_order_relaxed)) {
    job_(context_, i);
  }
}

void WorkerPool::Work() {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    start_.wait(lock, [&] { return stopping_ || batch_ != seen; });
    if (stopping_) return;
    seen = batch_;
    lock.unlock();
    TakeJobs();
    lock.lock();
    if (--running_ == 0) done_.notify_one();
  }
}

void WorkerPool::Run(int jobs, void (*job)(void*, int), void* context) {
  if (threads_ == 1 || jobs <= 1) {
    for (int i = 0; i < jobs; ++i) job(context, i);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // the workers start on the first batch that needs them; where the
    // system gives fewer, those there are do the work
    try {
      while (static_cast<int>(workers_.size()) < threads_ - 1) workers_.emplace_back([this] { Work(); });
    } catch (const std::exception&) {
    }
    jobs_ = jobs, job_ = job, context_ = context;
    next_.store(0, std::memory_order_relaxed);
    running_ = static_cast<int>(workers_.size());
    ++batch_;
  }
  start_.notify_all();
  TakeJobs();
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return running_ == 0; });
}

// ---------------------------------------------------------------------------
// The command list
Raster::Raster(int width, int height, int threads, int tileSize)
    : width_(width),
      height_(height),
      tileWidth_(tileSize > 0 ? tileSize : std::max(width, 1)),
      tileHeight_(tileSize > 0 ? tileSize : StripRows(width)),
      tilesX_((width + tileWidth_ - 1) / tileWidth_),
      tilesY_((height + tileHeight_ - 1) / tileHeight_),
      threadsChosen_(threads > 0),
      bins_(static_cast<size_t>(tilesX_) * tilesY_),
      pool_(threads) {}

Raster::Command& Raster::Add(Kind kind, const RenderTarget& target, const Kernels& kernels,
                             const PixelState& state) {
  if (commands_.size() >= kLongestList) Flush();
  Command& c = commands_.emplace_back();
  c.kind = kind;
  c.kernels = kernels;
  c.state = state;
  c.target = target;
  return c;
}

void Raster::Bin(int left, int top, int right, int bottom) {
  const uint32_t index = static_cast<uint32_t>(commands_.size() - 1);
  const int tx0 = left / tileWidth_, tx1 = (right - 1) / tileWidth_;
  const int ty0 = top / tileHeight_, ty1 = (bottom - 1) / tileHeight_;
  const size_t busy = busyTiles_.size();
  try {
    for (int ty = ty0; ty <= ty1; ++ty) {
      for (int tx = tx0; tx <= tx1; ++tx) {
        const int tile = ty * tilesX_ + tx;
        std::vector<uint32_t>& bin = bins_[static_cast<size_t>(tile)];
        if (bin.empty()) busyTiles_.push_back(tile);
        bin.push_back(index);
      }
    }
  } catch (const std::bad_alloc&) {
    // out of memory: the command goes as if never made (a tile is busy
    // exactly while its bin holds a command)
    for (int ty = ty0; ty <= ty1; ++ty) {
      for (int tx = tx0; tx <= tx1; ++tx) {
        std::vector<uint32_t>& bin = bins_[static_cast<size_t>(ty * tilesX_ + tx)];
        if (!bin.empty() && bin.back() == index) bin.pop_back();
      }
    }
    busyTiles_.resize(busy);
    commands_.pop_back();
    throw;
  }
  area_ += static_cast<uint64_t>(right - left) * static_cast<uint64_t>(bottom - top);
}

void Raster::Triangle(const RenderTarget& target, const Kernels& kernels, const PixelState& state,
                      const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2) {
  TriangleSetup t;
  if (!SetUpTriangle(target, v0, v1, v2, &t)) return;
  Add(Kind::Triangle, target, kernels, state).triangle = t;
  Bin(t.columnBegin, t.rowBegin, t.columnEnd, t.rowEnd);
}

void Raster::Line(const RenderTarget& target, const Kernels& kernels, const PixelState& state,
                  const RasterVertex& v0, const RasterVertex& v1) {
  LineSetup l;
  if (!SetUpLine(target, state, v0, v1, &l)) return;
  // the minor coordinate moves one way only: its ends bound it
  const int last = l.first + l.step * (l.count - 1);
  const int minorFirst = static_cast<int>(l.minor >> 32);
  const int minorLast = static_cast<int>((l.minor + l.minorStep * (l.count - 1)) >> 32);
  const int minorLow = std::min(minorFirst, minorLast), minorHigh = std::max(minorFirst, minorLast) + 1;
  const int majorLow = std::min(l.first, last), majorHigh = std::max(l.first, last) + 1;
  int left = l.xMajor ? majorLow : minorLow, right = l.xMajor ? majorHigh : minorHigh;
  int top = l.xMajor ? minorLow : majorLow, bottom = l.xMajor ? minorHigh : majorHigh;
  left = std::max(left, target.left), right = std::min(right, target.right);
  top = std::max(top, target.top), bottom = std::min(bottom, target.bottom);
  if (left >= right || top >= bottom) return;
  Add(Kind::Line, target, kernels, state).line = l;
  Bin(left, top, right, bottom);
}

void Raster::Point(const RenderTarget& target, const Kernels& kernels, const PixelState& state,
                   const RasterVertex& v) {
  PointSetup p;
  if (!SetUpPoint(target, v, &p)) return;
  Add(Kind::Point, target, kernels, state).point = p;
  Bin(p.x, p.y, p.x + 1, p.y + 1);
}

void Raster::Clear(const RenderTarget& target, int left, int top, int right, int bottom, bool colorToo,
                   uint32_t color, bool depthToo, uint16_t depth) {
  if (left >= right || top >= bottom || (!colorToo && !depthToo)) return;
  Add(Kind::Clear, target, Kernels{}, PixelState{}).clear = {left, top, right, bottom, colorToo, depthToo, color, depth};
  Bin(left, top, right, bottom);
}

void Raster::DrawTile(int index) const {
  const int tile = busyTiles_[static_cast<size_t>(index)];
  const int tx = tile % tilesX_, ty = tile / tilesX_;
  const Tile bounds{tx * tileWidth_, ty * tileHeight_, std::min((tx + 1) * tileWidth_, width_),
                    std::min((ty + 1) * tileHeight_, height_)};
  for (uint32_t i : bins_[static_cast<size_t>(tile)]) {
    const Command& c = commands_[i];
    switch (c.kind) {
      case Kind::Triangle: DrawTriangle(c.target, bounds, c.kernels.span, c.state, c.triangle); break;
      case Kind::Line: c.kernels.line(c.target, bounds, c.state, c.line); break;
      case Kind::Point: DrawPoint(c.target, bounds, c.kernels.span, c.state, c.point); break;
      case Kind::Clear: {
        const ClearSetup& k = c.clear;
        const int left = std::max(k.left, bounds.left), right = std::min(k.right, bounds.right);
        const int top = std::max(k.top, bounds.top), bottom = std::min(k.bottom, bounds.bottom);
        if (left >= right || top >= bottom) break;
        if (left == 0 && right == c.target.width) {
          // whole rows: one run
          const size_t start = static_cast<size_t>(top) * c.target.width;
          const size_t pixels = static_cast<size_t>(bottom - top) * c.target.width;
          if (k.colorToo) Fill32(c.target.color + start, pixels, k.color);
          if (k.depthToo) Fill16(c.target.depth + start, pixels, k.depth);
          break;
        }
        const size_t n = static_cast<size_t>(right - left);
        for (int y = top; y < bottom; ++y) {
          const size_t row = static_cast<size_t>(y) * c.target.width + static_cast<size_t>(left);
          if (k.colorToo) Fill32(c.target.color + row, n, k.color);
          if (k.depthToo) Fill16(c.target.depth + row, n, k.depth);
        }
        break;
      }
    }
  }
}

void Raster::DrawTileJob(void* raster, int index) { static_cast<const Raster*>(raster)->DrawTile(index); }

void Raster::Flush() {
  if (commands_.empty()) return;
  const int jobs = static_cast<int>(busyTiles_.size());
  if (area_ < kSmallFrame && !threadsChosen_) {
    for (int i = 0; i < jobs; ++i) DrawTile(i);
  } else {
    pool_.Run(jobs, &DrawTileJob, this);
  }
  for (int tile : busyTiles_) bins_[static_cast<size_t>(tile)].clear();
  busyTiles_.clear();
  commands_.clear();
  area_ = 0;
}

}  // namespace standin::device
