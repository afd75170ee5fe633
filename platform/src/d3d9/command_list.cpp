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
// A one-line draw that continues a long run of lines (the frame vectors'
// kind) is not even transformed as it is recorded: the draw call appends its
// two ends' positions and colours and goes on. At the flush, jobs of 64 such
// lines each transform, clip and set them up and mark, per tile, which of
// their lines touch it (a word of bits per tile and chunk); the run's entry,
// in every tile of the viewport, walks those bits in order. So the lines'
// pixels and their order in each tile are what they would be had each been
// set up and binned as it came. Their room (the lines, their set-ups, the
// bits) is made by the caller a chunk at a time, so a draw that finds no
// memory still learns it and is left out; the drawing threads allocate
// nothing.
//
// One thread records. The workers run inside Flush, and on a part of the
// frame started while the caller records the next into the other list; they
// read the commands, their states and the bins without changing them, and
// write only the set-ups and bits of their own jobs' lines.
// Depends on: the set-up (primitive_setup.h), the tile rasteriser
// (tile_raster.h), the worker pool (worker_pool.h).
#include "d3d9/command_list.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <new>

#include "d3d9/primitive_setup.h"
#include "d3d9/span_kernels.h"
#include "d3d9/tile_raster.h"
#include "internal.h"

namespace standin::device {

namespace {

// by default a tile is a strip of whole rows holding about this many bytes of
// colour and depth: it stays in a core's own cache (512 KB here), and its
// rows are one run of memory, which the processor streams in and out far
// faster than the scattered rows of a square tile (bench_device)
constexpr size_t kStripBytes = 512 * 1024;
constexpr int kLeastStripRows = 4, kMostStripRows = 128;

// a frame whose commands' bounds cover fewer pixels than this in all is drawn
// on the calling thread, unless the thread count was chosen: waking the
// workers costs more than they would save (bench_device: the viewer's frame
// at 800 x 600, 1.2 million, is as fast or faster on one thread); a larger
// one takes a thread per so many pixels, up to the pool's
constexpr uint64_t kSmallFrame = 2000000;
constexpr uint64_t kPixelsPerThread = 250000;
// a target that several threads draw is cut into at least this many strips
// per thread, so that each has work to take from the others' when its own
// is done (at 1920 x 1080 on 15 threads, 24 strips left 3 of them idle)
constexpr int kStripsPerThread = 4;

// the rows of a default strip of a target `width` x `height` drawn by
// `threads` threads
int StripRows(int width, int height, int threads) {
  const size_t rows = kStripBytes / (static_cast<size_t>(std::max(width, 1)) * (sizeof(uint32_t) + sizeof(uint16_t)));
  int strip = static_cast<int>(std::clamp<size_t>(rows, kLeastStripRows, kMostStripRows));
  const uint64_t pixels = static_cast<uint64_t>(std::max(width, 0)) * static_cast<uint64_t>(std::max(height, 0));
  if (threads > 1 && pixels >= kSmallFrame) {
    const int share = (height + kStripsPerThread * threads - 1) / (kStripsPerThread * threads);
    strip = std::min(strip, std::max(share, kLeastStripRows));
  }
  return strip;
}
// a frame never presented is drawn in parts of this many commands, so the
// list stays bounded
constexpr size_t kLongestList = 1 << 16;
// lines are set up at the flush in jobs of this many
constexpr size_t kLinesPerJob = 64;
// raw lines are set up and binned in chunks of this many, one bit each per
// tile (a word per tile and chunk)
constexpr size_t kRawChunk = 64;
// a run takes raw lines once it holds this many set up as drawn (a short
// run is binned as it comes: a raw run takes a bin entry in every tile)
constexpr uint32_t kLinesBeforeRaw = 64;
// raw lines are taken while the target has at most this many tiles, and a
// part holds at most this many words of their bits (1 MB) and this many
// lines (twice a part's commands: at 1920 x 1080 on 15 threads, parts of
// 65,536 lines made the frame of 300,000 about a tenth slower, and parts of
// 32,768 a third, each part's start and tile passes costing more than they
// let overlap; bench_mesh_file)
constexpr size_t kMostRawTiles = 1024;
constexpr size_t kMostRawWords = size_t{1} << 17;
constexpr size_t kLongestRawList = size_t{1} << 17;

}  // namespace

CommandList::CommandList(int width, int height, int threads, int tileSize)
    : width_(width),
      height_(height),
      tileWidth_(tileSize > 0 ? tileSize : std::max(width, 1)),
      threadsChosen_(threads > 0),
      pool_(threads) {
  tileHeight_ = tileSize > 0 ? tileSize : StripRows(width, height, pool_.Threads());
  tilesX_ = (width + tileWidth_ - 1) / tileWidth_;
  tilesY_ = (height + tileHeight_ - 1) / tileHeight_;
  tileColumn_.resize(static_cast<size_t>(std::max(width, 1)));
  for (size_t x = 0; x < tileColumn_.size(); ++x) {
    tileColumn_[x] = static_cast<uint32_t>(x / static_cast<size_t>(tileWidth_));
  }
  tileRow_.resize(static_cast<size_t>(std::max(height, 1)));
  for (size_t y = 0; y < tileRow_.size(); ++y) {
    tileRow_[y] = static_cast<uint32_t>(y / static_cast<size_t>(tileHeight_));
  }
  for (Recording& r : lists_) {
    r.bins.resize(static_cast<size_t>(tilesX_) * tilesY_);
    r.busyTiles.reserve(r.bins.size());
  }
  rawLines_ = pool_.Threads() > 1 && lists_[0].bins.size() <= kMostRawTiles;
}

void CommandList::BindTarget(const RenderTarget& target) {
  bound_.target = target;
  boundRecorded_ = false;
  rawRun_ = false;
}

void CommandList::BindPixels(const PixelState& pixel, const Kernels& kernels) {
  bound_.pixel = pixel;
  ResolveBlend(bound_.pixel);
  bound_.kernels = kernels;
  boundRecorded_ = false;
  rawRun_ = false;
}

CommandList::Command& CommandList::Add(Kind kind) {
  if (recording_->commands.size() >= kLongestList) FlushPart();
  Recording& r = *recording_;
  rawRun_ = false;
  if (!boundRecorded_) {
    r.states.push_back(bound_);
    boundRecorded_ = true;
  }
  Command& c = r.commands.emplace_back();
  c.kind = kind;
  c.state = static_cast<uint32_t>(r.states.size() - 1);
  return c;
}

void CommandList::Bin(const Tile& box, uint32_t line) {
  Recording& r = *recording_;
  const uint32_t index = static_cast<uint32_t>(r.commands.size() - 1);
  // (every box lies inside the target)
  const int tx0 = tileColumn_[static_cast<size_t>(box.left)], tx1 = tileColumn_[static_cast<size_t>(box.right - 1)];
  const int ty0 = tileRow_[static_cast<size_t>(box.top)], ty1 = tileRow_[static_cast<size_t>(box.bottom - 1)];
  for (int ty = ty0; ty <= ty1; ++ty) {
    for (int tx = tx0; tx <= tx1; ++tx) {
      const int tile = ty * tilesX_ + tx;
      std::vector<uint32_t>& bin = r.bins[static_cast<size_t>(tile)];
      const bool wasEmpty = bin.empty();
      if (line == kNoLine) {
        bin.push_back(index);  // (binned once: its tiles are visited once)
      } else if (bin.size() >= 3 && bin[bin.size() - 3] == (index | kRunEntry)) {
        bin.back() = line + 1;  // the run's entry here reaches this line
      } else {
        // the three words in at once: room first, so no entry is left half made
        if (bin.capacity() - bin.size() < 3) bin.reserve(std::max<size_t>(2 * bin.capacity(), bin.size() + 3));
        bin.push_back(index | kRunEntry);
        bin.push_back(line);
        bin.push_back(line + 1);
      }
      // (room for every tile is kept: this cannot throw)
      if (wasEmpty) r.busyTiles.push_back(tile);
    }
  }
  r.area += static_cast<uint64_t>(box.right - box.left) * static_cast<uint64_t>(box.bottom - box.top);
}

void CommandList::BinOrSkip(const Tile& box, uint32_t line) {
  try {
    Bin(box, line);
  } catch (const std::bad_alloc&) {
    standin::internal::NoteOutOfMemory();
    // out of memory: the command stays where it is, drawn in no tile
    recording_->commands.back().kind = Kind::Skipped;
    throw;
  }
}

void CommandList::Triangle(const SnappedTriangle& corners) {
  if (!bound_.target.color) return;
  TriangleSetup t;
  if (!SetUpTriangle(bound_.target, corners, &t)) return;
  Add(Kind::Triangle).triangle = t;
  BinOrSkip({t.columnBegin, t.rowBegin, t.columnEnd, t.rowEnd});
}

void CommandList::Line(const RasterVertex& v0, const RasterVertex& v1) { Line(v0, v1, bound_.pixel.lastPixel); }

void CommandList::Line(const RasterVertex& v0, const RasterVertex& v1, bool lastPixel) {
  if (!bound_.target.color) return;
  // (flushed here, not in Add, so the line recorded below stays where it is)
  if (recording_->lines.size() >= kLongestList || recording_->commands.size() >= kLongestList) FlushPart();
  Recording& r = *recording_;
  // set up at the flush, several at a time and on every drawing thread,
  // binned until then by a bound of its pixels; set up now while a test
  // seam records where lines end, so that they are recorded as drawn
  const bool now = LineEndsRecorded();
  LineSetup& l = r.lines.emplace_back().setup;
  try {
    r.lineEnds.push_back({v0, v1, 0, lastPixel, !now});
  } catch (const std::bad_alloc&) {
    standin::internal::NoteOutOfMemory();
    r.lines.pop_back();
    throw;
  }
  auto leaveOut = [&r] {
    r.lines.pop_back();
    r.lineEnds.pop_back();
  };
  Tile box;
  if (now) {
    if (!SetUpLine(bound_.target, lastPixel, bound_.pixel.blend, v0, v1, &l)) return leaveOut();
    box = l.box;
  } else {
    // (the box kept here as well, not read back from the line just written)
    box = LineBound(bound_.target, v0, v1);
    l.box = box;
    // a line that cannot touch the target is left out before set-up
    // would find it draws nothing
    if (box.left >= box.right) return leaveOut();
    r.linesPending = true;
  }
  lineArea_ += static_cast<uint64_t>(box.right - box.left) * static_cast<uint64_t>(box.bottom - box.top);
  ++lineCount_;
  const uint32_t index = static_cast<uint32_t>(r.lines.size() - 1);
  // a line drawn right after another under the same state joins its run
  if (boundRecorded_ && !r.commands.empty() && r.commands.back().kind == Kind::Lines &&
      r.commands.back().state == r.states.size() - 1) {
    ++r.commands.back().lines.end;
    r.lineEnds.back().state = r.commands.back().state;
    try {
      Bin(box, index);
    } catch (const std::bad_alloc&) {
      standin::internal::NoteOutOfMemory();
      // out of memory: the line stays in its run, drawn in no tile
      r.lineEnds.back().pending = false;
      r.lines.back().setup.box = {};
      throw;
    }
    return;
  }
  try {
    Command& c = Add(Kind::Lines);
    c.lines = {index, index + 1};
    r.lineEnds.back().state = c.state;
  } catch (const std::bad_alloc&) {
    standin::internal::NoteOutOfMemory();
    leaveOut();
    throw;
  }
  try {
    BinOrSkip(box, index);
  } catch (const std::bad_alloc&) {
    standin::internal::NoteOutOfMemory();
    r.lineEnds.back().pending = false;  // (its command is skipped)
    throw;
  }
}

bool CommandList::TakesRawLine() const {
  if (!rawLines_ || !boundRecorded_ || LineEndsRecorded()) return false;
  const RenderTarget& t = bound_.target;
  if (!t.color || t.left >= t.right || t.top >= t.bottom) return false;
  const Recording& r = *recording_;
  if (r.commands.empty()) return false;
  const Command& c = r.commands.back();
  return c.state == r.states.size() - 1 &&
         (c.kind == Kind::RawLines || (c.kind == Kind::Lines && c.lines.end - c.lines.begin >= kLinesBeforeRaw));
}

RawLine* CommandList::NewRawLine(const LineTransform& transform, uint64_t version) {
  if (!(rawRun_ ? !LineEndsRecorded() : TakesRawLine())) return nullptr;
  const size_t tiles = recording_->bins.size();
  // (a full part flushed here, not in Add, so what is recorded below stays
  // where it is)
  {
    const Recording& r = *recording_;
    if (r.rawCount >= kLongestRawList || r.commands.size() >= kLongestList ||
        (r.rawCount % kRawChunk == 0 && r.rawTiles.size() + tiles > kMostRawWords)) {
      FlushPart();
    }
  }
  Recording& r = *recording_;
  if (transformVersion_ != version) {
    try {
      r.transforms.push_back(transform);
    } catch (const std::bad_alloc&) {
      standin::internal::NoteOutOfMemory();
      throw;
    }
    transformVersion_ = version;
  }
  const size_t index = r.rawCount;
  if (index % kRawChunk == 0) {
    // room for the next chunk's lines and bits at once (a line left out
    // here leaves what was made unused)
    try {
      r.rawLines.resize(index + kRawChunk);
      r.rawSetups.resize(index + kRawChunk);
      r.rawTiles.resize((index / kRawChunk + 1) * tiles);
    } catch (const std::bad_alloc&) {
      standin::internal::NoteOutOfMemory();
      throw;
    }
  }
  // (the caller's stores go to memory the workers read last: asked for
  // ahead of them)
  if (index % kRawChunk + 4 < kRawChunk) __builtin_prefetch(&r.rawLines[index + 4], 1);
  return &r.rawLines[index].raw;
}

void CommandList::RecordRawLine() {
  Recording& r = *recording_;
  const uint32_t index = r.rawCount;
  RawLine& raw = r.rawLines[index].raw;
  raw.transform = static_cast<uint32_t>(r.transforms.size() - 1);
  // a line right after another raw one under the same state joins its run
  // (after a part flushed, nothing is left to join)
  if (boundRecorded_ && !r.commands.empty() && r.commands.back().kind == Kind::RawLines &&
      r.commands.back().state == r.states.size() - 1) {
    Command& last = r.commands.back();
    ++last.lines.end;
    raw.state = last.state;
    ++r.rawCount;
    r.area += rawLineArea_;
    rawRun_ = true;
    return;
  }
  Command& c = Add(Kind::RawLines);  // (on throwing, nothing of the line is kept)
  c.lines = {index, index + 1};
  raw.state = c.state;
  ++r.rawCount;
  // in every tile of the viewport: which of its lines a tile draws is known
  // once they are set up (out of room, the run is skipped, the line in it)
  const RenderTarget& t = bound_.target;
  BinOrSkip({t.left, t.top, t.right, t.bottom});
  r.area -= static_cast<uint64_t>(t.right - t.left) * static_cast<uint64_t>(t.bottom - t.top);
  // each line's share of the frame's area, for the threads the frame is
  // worth: as much as the lines set up as drawn had on average
  rawLineArea_ = lineCount_ > 0 ? lineArea_ / lineCount_ : 0;
  r.area += rawLineArea_;
  rawRun_ = true;
}

void CommandList::Point(const RasterVertex& v) {
  if (!bound_.target.color) return;
  PointSetup p;
  if (!SetUpPoint(bound_.target, v, &p)) return;
  Add(Kind::Point).point = p;
  BinOrSkip({p.x, p.y, p.x + 1, p.y + 1});
}

void CommandList::Clear(int left, int top, int right, int bottom, bool colorToo, uint32_t color, bool depthToo,
                        uint16_t depth) {
  if (!bound_.target.color || left >= right || top >= bottom || (!colorToo && !depthToo)) return;
  Add(Kind::Clear).clear = {left, top, right, bottom, colorToo, depthToo, color, depth};
  BinOrSkip({left, top, right, bottom});
}

void CommandList::Text(const internal::GlyphRun& run) {
  if (!bound_.target.color) return;
  const RenderTarget& target = bound_.target;
  // the viewport scissors text as it does every draw; the run's rectangle
  // cuts it further unless DT_NOCLIP lifted it
  int64_t clipLeft = target.left, clipTop = target.top, clipRight = target.right, clipBottom = target.bottom;
  if (run.clipped) {
    clipLeft = std::max(clipLeft, run.left), clipTop = std::max(clipTop, run.top);
    clipRight = std::min(clipRight, run.right), clipBottom = std::min(clipBottom, run.bottom);
  }
  if (clipLeft >= clipRight || clipTop >= clipBottom || run.glyphs.empty()) return;
  Command& c = Add(Kind::Text);
  Recording& r = *recording_;
  const size_t glyphsBefore = r.glyphs.size();
  // the glyphs' parts inside the clip, their bounds binned
  int left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
  try {
    for (const internal::GlyphImage& g : run.glyphs) {
      const int64_t c0 = std::max<int64_t>(0, clipLeft - g.x), c1 = std::min<int64_t>(g.width, clipRight - g.x);
      const int64_t r0 = std::max<int64_t>(0, clipTop - g.y), r1 = std::min<int64_t>(g.rows, clipBottom - g.y);
      if (c0 >= c1 || r0 >= r1) continue;
      const GlyphPlacement p{static_cast<int>(g.x + c0), static_cast<int>(g.y + r0), static_cast<int>(c1 - c0),
                             static_cast<int>(r1 - r0), r.coverage.size()};
      for (int64_t row = r0; row < r1; ++row) {
        const uint8_t* in = g.coverage + row * g.width;
        r.coverage.insert(r.coverage.end(), in + c0, in + c1);
      }
      r.glyphs.push_back(p);
      left = std::min(left, p.left), top = std::min(top, p.top);
      right = std::max(right, p.left + p.width), bottom = std::max(bottom, p.top + p.rows);
    }
  } catch (const std::bad_alloc&) {
    standin::internal::NoteOutOfMemory();
    // none of the run is drawn (what it copied is left unused)
    c.kind = Kind::Skipped;
    throw;
  }
  if (r.glyphs.size() == glyphsBefore) {
    r.commands.pop_back();  // nothing inside the clip
    return;
  }
  c.text = {static_cast<uint32_t>(glyphsBefore), static_cast<uint32_t>(r.glyphs.size() - glyphsBefore),
            run.color & 0x00FFFFFFu, run.color >> 24};
  BinOrSkip({left, top, right, bottom});
}

void CommandList::DrawTile(int index) const {
  const Recording& r = *drawing_;
  const int tile = r.busyTiles[static_cast<size_t>(index)];
  const int tx = tile % tilesX_, ty = tile / tilesX_;
  const Tile bounds{tx * tileWidth_, ty * tileHeight_, std::min((tx + 1) * tileWidth_, width_),
                    std::min((ty + 1) * tileHeight_, height_)};
  const std::vector<uint32_t>& bin = r.bins[static_cast<size_t>(tile)];
  for (size_t e = 0; e < bin.size(); ++e) {
    if (bin[e] & kRunEntry) {
      // a run of lines: those of its lines here that may touch the tile
      const Command& c = r.commands[bin[e] & ~kRunEntry];
      const uint32_t first = bin[e + 1], end = bin[e + 2];
      e += 2;
      if (c.kind != Kind::Lines) continue;  // skipped
      const DrawState& state = r.states[c.state];
      for (uint32_t k = first; k < end; ++k) {
        const LineSetup& l = r.lines[k].setup;
        if (l.box.left < bounds.right && l.box.right > bounds.left && l.box.top < bounds.bottom &&
            l.box.bottom > bounds.top) {
          RasterLine(state, bounds, l);
        }
      }
      continue;
    }
    const Command& c = r.commands[bin[e]];
    const DrawState& state = r.states[c.state];
    switch (c.kind) {
      case Kind::Triangle: RasterTriangle(state, bounds, c.triangle); break;
      case Kind::Point: RasterPoint(state, bounds, c.point); break;
      case Kind::Clear: RasterClear(state.target, bounds, c.clear); break;
      case Kind::Text: RasterText(state, bounds, c.text, r.glyphs.data(), r.coverage.data()); break;
      case Kind::RawLines: {
        // the run's lines that touch this tile, chunk by chunk, in order
        const size_t tiles = r.bins.size();
        const uint32_t begin = c.lines.begin, end = c.lines.end;
        for (uint32_t base = begin - begin % kRawChunk; base < end; base += kRawChunk) {
          uint64_t bits = r.rawTiles[base / kRawChunk * tiles + static_cast<size_t>(tile)];
          if (begin > base) bits &= ~uint64_t{0} << (begin - base);
          if (end - base < kRawChunk) bits &= (uint64_t{1} << (end - base)) - 1;
          for (; bits != 0; bits &= bits - 1) {
            RasterLine(state, bounds, r.rawSetups[base + static_cast<uint32_t>(std::countr_zero(bits))].setup);
          }
        }
        break;
      }
      case Kind::Lines:  // (binned as runs, above)
      case Kind::Skipped: break;
    }
  }
}

void CommandList::DrawTileJob(void* list, int index) { static_cast<const CommandList*>(list)->DrawTile(index); }

void CommandList::SetUpLines(int index) const {
  // (the list being drawn is the recording's own, written by this job alone
  // at these lines before any tile reads them)
  Recording& r = *const_cast<Recording*>(drawing_);
  const size_t begin = static_cast<size_t>(index) * kLinesPerJob;
  const size_t end = std::min(r.lines.size(), begin + kLinesPerJob);
  for (size_t k = begin; k < end; ++k) {
    const LineEnds& e = r.lineEnds[k];
    if (!e.pending) continue;
    const DrawState& state = r.states[e.state];
    LineSetup& l = r.lines[k].setup;
    if (!SetUpLine(state.target, e.lastPixel, state.pixel.blend, e.v0, e.v1, &l)) l.box = {};
  }
}

void CommandList::SetUpRawLines(int index) const {
  // (as SetUpLines: these lines and this chunk's bits are this job's alone)
  Recording& r = *const_cast<Recording*>(drawing_);
  const size_t begin = static_cast<size_t>(index) * kRawChunk;
  const size_t end = std::min<size_t>(r.rawCount, begin + kRawChunk);
  uint64_t* bits = r.rawTiles.data() + static_cast<size_t>(index) * r.bins.size();
  for (size_t k = begin; k < end; ++k) {
    const RawLine& raw = r.rawLines[k].raw;
    const DrawState& state = r.states[raw.state];
    RasterVertex v0, v1;
    LineSetup& l = *new (&r.rawSetups[k].setup) LineSetup;
    if (!ProjectRawLine(r.transforms[raw.transform], raw, &v0, &v1) ||
        !SetUpLine(state.target, state.pixel.lastPixel, state.pixel.blend, v0, v1, &l)) {
      continue;  // (in no tile)
    }
    const uint64_t bit = uint64_t{1} << (k - begin);
    const Tile& box = l.box;
    const size_t tx0 = tileColumn_[static_cast<size_t>(box.left)], tx1 = tileColumn_[static_cast<size_t>(box.right - 1)];
    const size_t ty0 = tileRow_[static_cast<size_t>(box.top)], ty1 = tileRow_[static_cast<size_t>(box.bottom - 1)];
    for (size_t ty = ty0; ty <= ty1; ++ty) {
      for (size_t tx = tx0; tx <= tx1; ++tx) bits[ty * static_cast<size_t>(tilesX_) + tx] |= bit;
    }
  }
}

void CommandList::SetUpJob(void* list, int index) {
  const CommandList& self = *static_cast<const CommandList*>(list);
  if (index < self.lineJobs_) return self.SetUpLines(index);
  self.SetUpRawLines(index - self.lineJobs_);
}

int CommandList::SetUpJobs(const Recording& r) {
  lineJobs_ = r.linesPending ? static_cast<int>((r.lines.size() + kLinesPerJob - 1) / kLinesPerJob) : 0;
  return lineJobs_ + static_cast<int>((r.rawCount + kRawChunk - 1) / kRawChunk);
}

int CommandList::ThreadsFor(const Recording& r) const {
  const int jobs = static_cast<int>(r.busyTiles.size());
  int threads = pool_.Threads();
  // a small frame is not worth waking many workers for: a thread per so
  // many pixels of the commands' bounds (unless the count was chosen)
  if (!threadsChosen_) {
    threads = r.area < kSmallFrame ? 1 : static_cast<int>(std::min<uint64_t>(threads, r.area / kPixelsPerThread));
  }
  threads = std::clamp(threads, 1, std::max(jobs, 1));
  // as many as the rounds of jobs need: 24 tiles take 15 threads two
  // rounds, and 12 threads as many
  const int rounds = (jobs + threads - 1) / threads;
  return rounds > 0 ? (jobs + rounds - 1) / rounds : 1;
}

void CommandList::Empty(Recording& r) {
  for (int tile : r.busyTiles) r.bins[static_cast<size_t>(tile)].clear();
  r.busyTiles.clear();
  r.commands.clear();
  r.lines.clear();
  r.lineEnds.clear();
  r.linesPending = false;
  r.rawLines.clear();
  r.rawSetups.clear();
  r.rawCount = 0;
  r.transforms.clear();
  r.rawTiles.clear();
  r.states.clear();
  r.glyphs.clear();
  r.coverage.clear();
  r.area = 0;
}

void CommandList::WaitForDrawing() {
  if (!drawing_) return;
  pool_.Wait();
  Empty(*const_cast<Recording*>(drawing_));
  drawing_ = nullptr;
}

void CommandList::FlushPart() {
  WaitForDrawing();
  Recording& r = *recording_;
  if (r.commands.empty()) return;
  const int threads = ThreadsFor(r);
  if (threads <= 1) return Flush();
  // the part drawn while the next is recorded into the other list: its
  // lines set up, then its tiles drawn, in the order recorded, before any
  // later part (the next flush waits for it first)
  recording_ = recording_ == &lists_[0] ? &lists_[1] : &lists_[0];
  boundRecorded_ = false;
  rawRun_ = false;
  transformVersion_ = 0;
  drawing_ = &r;
  // the tiles in their order on the target, so that each part's tiles go
  // to the same workers as the last part's, whose caches hold them
  std::sort(r.busyTiles.begin(), r.busyTiles.end());
  pool_.Start(SetUpJobs(r), &SetUpJob, static_cast<int>(r.busyTiles.size()), &DrawTileJob, threads - 1, this);
}

void CommandList::Flush() {
  WaitForDrawing();
  Recording& r = *recording_;
  if (r.commands.empty()) return;
  const int threads = ThreadsFor(r);
  // after a frame drawn on several threads the next commands go to the
  // other list, whose memory the workers have not just read; a frame drawn
  // on the caller alone keeps its list, which is in the caller's cache
  if (threads > 1) recording_ = recording_ == &lists_[0] ? &lists_[1] : &lists_[0];
  boundRecorded_ = false;
  rawRun_ = false;
  transformVersion_ = 0;
  drawing_ = &r;
  if (const int jobs = SetUpJobs(r); jobs > 0) pool_.Run(jobs, threads - 1, &SetUpJob, this);
  pool_.Run(static_cast<int>(r.busyTiles.size()), threads - 1, &DrawTileJob, this);
  drawing_ = nullptr;
  Empty(r);
}

}  // namespace standin::device
