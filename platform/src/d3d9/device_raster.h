// The software device's raster as the rest of the device sees it: primitives
// are set up once when they are drawn (device_raster.cpp), recorded in a
// frame's command list and drawn tile by tile when the target is read
// (device_tiles.cpp). Nothing outside platform/src/d3d9/ includes this.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "d3d9.h"

namespace standin::device {

// Where pixels go: the back buffer, its depth buffer and the viewport that
// scissors every primitive.
struct RenderTarget {
  uint32_t* color = nullptr;  // X8R8G8B8, `width` per row; the X byte is kept at 0xFF
  uint16_t* depth = nullptr;  // null without a depth buffer
  int width = 0;
  int height = 0;
  // scissor: the viewport in whole pixels, [left, right) x [top, bottom)
  int left = 0, top = 0, right = 0, bottom = 0;
};

// A part of the target in whole pixels, [left, right) x [top, bottom).
struct Tile {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// How a pixel that passed the raster is written; fixed for one draw.
struct PixelState {
  bool depthTest = false;    // ZENABLE with a depth buffer
  bool depthWrite = false;   // ZWRITEENABLE with a depth buffer
  DWORD depthFunc = D3DCMP_LESSEQUAL;
  bool blend = false;        // ALPHABLENDENABLE
  DWORD srcBlend = D3DBLEND_ONE;
  DWORD destBlend = D3DBLEND_ZERO;
  bool flat = false;         // SHADEMODE flat: the first vertex's colour
  bool lastPixel = true;     // LASTPIXEL: a line's last pixel is drawn
};

// A vertex ready for the raster: screen position in pixels, depth 0..1,
// colour channels 0..255 (alpha too). Always finite.
struct RasterVertex {
  float x, y, z;
  float r, g, b, a;
};

// The fixed-point values of a line at its first pixel and their steps per
// pixel: depth in 17.15, colour channels in 16.16. The value at pixel i is
// start + i * step in 32-bit wrapping arithmetic, however it is reached.
struct SpanValues {
  int32_t z, dz;
  int32_t r, dr, g, dg, b, db, a, da;
};

// A triangle's depth at one pixel, exactly: `q` + `r` / den in 1/256 of a
// depth unit (half a unit added, so the depth written is q >> 8 clamped to
// 0..65535), 0 <= r < den; `q` wraps in 32 bits (only pixels inside the
// triangle, where it is in range, are written).
struct ExactDepth {
  uint32_t q;
  int64_t r;
};

// The values of a triangle's span at its first pixel: depth exactly, red,
// green, blue and alpha in 16.16 (wrapping in 32 bits, as the steps).
struct SpanStart {
  ExactDepth z;
  uint32_t c[4];
};

// How the values change from pixel to pixel along a row of one triangle:
// depth by an exact step of `dz` over `den`, the colours by `dc`; and for
// kernels eight pixels wide, the depth of pixel i of eight ahead of the
// first (`lane`) and eight pixels' step. The same for every span.
struct SpanSteps {
  int64_t den;  // > 0
  ExactDepth dz;
  uint32_t dc[4];
  uint32_t laneQ[8];
  int64_t laneR[8];
  ExactDepth dz8;
};

struct LineSetup;

// Fills `n` pixels from `color` and `depth` (null without a depth test) on;
// the next `room` pixels of the row, the span's own included, belong to the
// caller, so a kernel may read and write back unchanged pixels among them.
using SpanKernel = void (*)(uint32_t* color, uint16_t* depth, int n, const SpanStart& start,
                            const SpanSteps& steps, const PixelState& state, int room);
using LineKernel = void (*)(const RenderTarget& target, const Tile& tile, const PixelState& state,
                            const LineSetup& line);

// The kernels for one pixel state, chosen when the state changes.
struct Kernels {
  SpanKernel span = nullptr;
  LineKernel line = nullptr;
};
Kernels PickKernels(const PixelState& state, bool hasDepth);
// Whether PickKernels may pick kernels for the wider units now (a test seam
// turns them off); kernels picked before a change are picked again.
bool WideKernelsAllowed();

// A triangle ready to be walked over any tile: corners in 1/256 pixel sorted
// top to bottom, the rows and columns it can cover; its depth plane exactly
// (the depth at subpixel (x, y) is z0 + (a (x - x0) + b (y - y0)) / den, in
// 1/256 of a unit, its value at a pixel the floor of that), and its colour
// planes in 16.16 from the first pixel it can cover, (columnBegin, rowBegin).
struct TriangleSetup {
  int32_t x[3], y[3];  // top, middle, bottom corner
  bool midOnLeft;
  int rowBegin, rowEnd, midRow;
  int columnBegin, columnEnd;  // a bound on the columns covered
  int64_t z0, a, b;
  double inverseDen;  // 1 / steps.den, for estimates that are then made exact
  ExactDepth dzRow;   // the depth's step per row
  uint32_t c0[4];     // red, green, blue, alpha at (columnBegin, rowBegin)
  uint32_t dcRow[4];  // their steps per row
  SpanSteps steps;
};

// A line ready to be walked over any tile: `count` pixels from `first` on
// the major axis in steps of `step`, the minor coordinate in 32.32 fixed
// point; the last pixel is drawn.
struct LineSetup {
  bool xMajor;
  int first, step, count;
  int64_t minor, minorStep;
  SpanValues values;
};

// One point: its pixel and values.
struct PointSetup {
  int x, y;
  SpanStart start;
};

// Twice the signed area of the corners as the raster snaps them, in
// subpixels squared: positive when they run clockwise on the screen (y grows
// down), zero when they span no area.
int64_t SnappedWinding(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2);

// False when the primitive covers no pixel of the target's viewport.
bool SetUpTriangle(const RenderTarget& target, const RasterVertex& v0, const RasterVertex& v1,
                   const RasterVertex& v2, TriangleSetup* triangle);
bool SetUpLine(const RenderTarget& target, const PixelState& state, const RasterVertex& v0,
               const RasterVertex& v1, LineSetup* line);
bool SetUpPoint(const RenderTarget& target, const RasterVertex& v, PointSetup* point);

// Draws the part of a set-up primitive inside `tile`: the same pixels and
// values, whatever the tile, as the primitive drawn whole.
void DrawTriangle(const RenderTarget& target, const Tile& tile, SpanKernel kernel, const PixelState& state,
                  const TriangleSetup& triangle);
void DrawPoint(const RenderTarget& target, const Tile& tile, SpanKernel kernel, const PixelState& state,
               const PointSetup& point);

// ---------------------------------------------------------------------------
// The frame's command list and the workers that draw it (device_tiles.cpp).

// Worker threads that run the jobs of one batch; the calling thread takes
// part, so a pool of one thread has no workers at all.
class WorkerPool {
 public:
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int Threads() const { return threads_; }
  // Runs job(context, i) for every i in [0, jobs), each once, on any of the
  // threads; returns when all have finished.
  void Run(int jobs, void (*job)(void* context, int index), void* context);

 private:
  void Work();
  void TakeJobs();

  int threads_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable start_, done_;
  uint64_t batch_ = 0;
  int running_ = 0;
  bool stopping_ = false;
  int jobs_ = 0;
  void (*job_)(void*, int) = nullptr;
  void* context_ = nullptr;
  std::atomic<int> next_{0};
};

class Raster {
 public:
  // A target of `width` x `height` pixels drawn by `threads` threads (0: one
  // per processor, small frames on the calling thread alone) in square tiles of `tileSize` pixels, or by default in
  // strips of whole rows.
  Raster(int width, int height, int threads, int tileSize);

  // Recording: each primitive is set up now and drawn at the next Flush.
  void Triangle(const RenderTarget& target, const Kernels& kernels, const PixelState& state,
                const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2);
  void Line(const RenderTarget& target, const Kernels& kernels, const PixelState& state, const RasterVertex& v0,
            const RasterVertex& v1);
  void Point(const RenderTarget& target, const Kernels& kernels, const PixelState& state, const RasterVertex& v);
  // Fills [left, right) x [top, bottom), already cut to the target, with
  // `color` (when `colorToo`) and `depth` (when `depthToo`).
  void Clear(const RenderTarget& target, int left, int top, int right, int bottom, bool colorToo, uint32_t color,
             bool depthToo, uint16_t depth);

  // Draws everything recorded, in the order recorded, into the target.
  void Flush();
  bool Pending() const { return !commands_.empty(); }
  int Threads() const { return pool_.Threads(); }

 private:
  enum class Kind : uint8_t { Triangle, Line, Point, Clear };
  struct ClearSetup {
    int left, top, right, bottom;
    bool colorToo, depthToo;
    uint32_t color;
    uint16_t depth;
  };
  struct Command {
    // made field by field in Add and the recording calls: nothing to zero first
    Command() {}
    Kind kind;
    Kernels kernels;
    PixelState state;
    RenderTarget target;
    union {
      TriangleSetup triangle;
      LineSetup line;
      PointSetup point;
      ClearSetup clear;
    };
  };

  Command& Add(Kind kind, const RenderTarget& target, const Kernels& kernels, const PixelState& state);
  // Puts the last command in the bins of the tiles [left, right) x [top, bottom) touches.
  void Bin(int left, int top, int right, int bottom);
  void DrawTile(int index) const;
  static void DrawTileJob(void* raster, int index);

  int width_, height_, tileWidth_, tileHeight_, tilesX_, tilesY_;
  bool threadsChosen_;  // a thread count was given: every frame uses them all
  std::vector<Command> commands_;
  std::vector<std::vector<uint32_t>> bins_;  // per tile, the commands touching it in order
  std::vector<int> busyTiles_;              // tiles with a command this frame
  uint64_t area_ = 0;                       // pixels in all commands' bounds
  WorkerPool pool_;
};

}  // namespace standin::device
