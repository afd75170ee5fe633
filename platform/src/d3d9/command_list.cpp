// The frame's command list: draws and clears are recorded, already set up
// (primitive_setup.cpp), in the order they are made, each under the state
// bound when it was made, and each is put in the bins of the screen tiles
// its bounds touch. When something reads the target (Present, a read-back)
// the list is drawn: every tile with work runs through its bin in order on
// one of the pool's threads (worker_pool.cpp), which take tiles one at a time
// from a shared counter. A tile (by default a strip of whole rows, about
// 512 KB of colour and depth) stays in the core's cache while it is cleared
// and drawn. Tiles do not overlap and each draws its commands in submission
// order, so which thread takes which tile, and how many threads there are,
// changes no pixel.
//
// One thread records; the workers only ever run inside Flush, which returns
// when they have finished, and they read the commands, their states and the
// bins without changing them.
// Depends on: the set-up (primitive_setup.h), the tile rasteriser
// (tile_raster.h), the worker pool (worker_pool.h).
#include "d3d9/command_list.h"

#include <algorithm>
#include <new>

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

}  // namespace

CommandList::CommandList(int width, int height, int threads, int tileSize)
    : width_(width),
      height_(height),
      tileWidth_(tileSize > 0 ? tileSize : std::max(width, 1)),
      tileHeight_(tileSize > 0 ? tileSize : StripRows(width)),
      tilesX_((width + tileWidth_ - 1) / tileWidth_),
      tilesY_((height + tileHeight_ - 1) / tileHeight_),
      threadsChosen_(threads > 0),
      bins_(static_cast<size_t>(tilesX_) * tilesY_),
      pool_(threads) {}

void CommandList::BindTarget(const RenderTarget& target) {
  bound_.target = target;
  boundRecorded_ = false;
}

void CommandList::BindPixels(const PixelState& pixel, const Kernels& kernels) {
  bound_.pixel = pixel;
  bound_.kernels = kernels;
  boundRecorded_ = false;
}

CommandList::Command& CommandList::Add(Kind kind) {
  if (commands_.size() >= kLongestList) Flush();
  if (!boundRecorded_) {
    states_.push_back(bound_);
    boundRecorded_ = true;
  }
  Command& c = commands_.emplace_back();
  c.kind = kind;
  c.state = static_cast<uint32_t>(states_.size() - 1);
  return c;
}

void CommandList::Bin(int left, int top, int right, int bottom) {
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

void CommandList::Triangle(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2) {
  TriangleSetup t;
  if (!SetUpTriangle(bound_.target, v0, v1, v2, &t)) return;
  Add(Kind::Triangle).triangle = t;
  Bin(t.columnBegin, t.rowBegin, t.columnEnd, t.rowEnd);
}

void CommandList::Line(const RasterVertex& v0, const RasterVertex& v1) { Line(v0, v1, bound_.pixel.lastPixel); }

void CommandList::Line(const RasterVertex& v0, const RasterVertex& v1, bool lastPixel) {
  const RenderTarget& target = bound_.target;
  LineSetup l;
  if (!SetUpLine(target, lastPixel, bound_.pixel.blend, v0, v1, &l)) return;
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
  Add(Kind::Line).line = l;
  Bin(left, top, right, bottom);
}

void CommandList::Point(const RasterVertex& v) {
  PointSetup p;
  if (!SetUpPoint(bound_.target, v, &p)) return;
  Add(Kind::Point).point = p;
  Bin(p.x, p.y, p.x + 1, p.y + 1);
}

void CommandList::Clear(int left, int top, int right, int bottom, bool colorToo, uint32_t color, bool depthToo,
                        uint16_t depth) {
  if (left >= right || top >= bottom || (!colorToo && !depthToo)) return;
  Add(Kind::Clear).clear = {left, top, right, bottom, colorToo, depthToo, color, depth};
  Bin(left, top, right, bottom);
}

void CommandList::DrawTile(int index) const {
  const int tile = busyTiles_[static_cast<size_t>(index)];
  const int tx = tile % tilesX_, ty = tile / tilesX_;
  const Tile bounds{tx * tileWidth_, ty * tileHeight_, std::min((tx + 1) * tileWidth_, width_),
                    std::min((ty + 1) * tileHeight_, height_)};
  for (uint32_t i : bins_[static_cast<size_t>(tile)]) {
    const Command& c = commands_[i];
    const DrawState& state = states_[c.state];
    switch (c.kind) {
      case Kind::Triangle: DrawTriangle(state, bounds, c.triangle); break;
      case Kind::Line: DrawLine(state, bounds, c.line); break;
      case Kind::Point: DrawPoint(state, bounds, c.point); break;
      case Kind::Clear: DrawClear(state.target, bounds, c.clear); break;
    }
  }
}

void CommandList::DrawTileJob(void* list, int index) { static_cast<const CommandList*>(list)->DrawTile(index); }

void CommandList::Flush() {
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
  states_.clear();
  boundRecorded_ = false;
  area_ = 0;
}

}  // namespace standin::device
