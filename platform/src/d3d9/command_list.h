// The frame's command list: per-tile display lists, drawn on flush. Draws,
// clears and text are set up as they are made (primitive_setup.h), recorded in
// order under the state bound when they were made, and put in the bins of
// the screen tiles their bounds touch; a flush draws every busy tile through
// its bin (tile_raster.h) on the worker pool. The types it records are the
// raster's (raster_types.h). Outside platform/src/d3d9/ only
// bench/raster_parts.cpp includes this, to time the raster's parts on their
// own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "d3d9/raster_types.h"
#include "d3d9/worker_pool.h"
#include "internal.h"

namespace standin::device {

// A raw line's screen ends through its transform, clipped as any draw's line
// is; false when nothing of it is left (the pipeline's, device_pipeline.cpp).
bool ProjectRawLine(const LineTransform& transform, const RawLine& line, RasterVertex* s0, RasterVertex* s1);

class CommandList {
 public:
  // A target of `width` x `height` pixels drawn by `threads` threads (0: one
  // per processor, small frames on the calling thread alone) in square tiles
  // of `tileSize` pixels, or by default in strips of whole rows.
  CommandList(int width, int height, int threads, int tileSize);

  // What the commands recorded from now on draw into and with; commands
  // recorded before keep what they were recorded under. A target without
  // colour pixels takes no commands. The pixel state's blend factors are
  // resolved here (ResolveBlend).
  void BindTarget(const RenderTarget& target);
  void BindPixels(const PixelState& pixel, const Kernels& kernels);

  // Recording: each primitive is set up now and drawn at the next Flush.
  // Throws std::bad_alloc when the list finds no room; the command is then
  // left out (marked skipped where it was recorded already) and the ones
  // before it stay.
  void Triangle(const SnappedTriangle& corners);
  void Line(const RasterVertex& v0, const RasterVertex& v1);
  // A line whose last pixel is drawn when `lastPixel` is set, whatever the
  // bound state says (a line strip's segments before its last).
  void Line(const RasterVertex& v0, const RasterVertex& v1, bool lastPixel);
  // An unlit one-line draw under the bound state handed over as it is,
  // when it continues a long run of lines (not while a test seam records
  // where lines end: lines are then set up as they are drawn), under
  // `transform` (recorded again whenever `version` moves): transformed,
  // clipped, set up and binned at the flush in chunks on the drawing
  // threads, in its place among the others. NewRawLine returns where its
  // ends go (written there, not copied), or null when it is not taken so;
  // RecordRawLine then records it. Both throw std::bad_alloc as the others
  // do, the line then left out.
  RawLine* NewRawLine(const LineTransform& transform, uint64_t version);
  void RecordRawLine();
  void Point(const RasterVertex& v);
  // Fills [left, right) x [top, bottom), already cut to the target, with
  // `color` (when `colorToo`) and `depth` (when `depthToo`).
  void Clear(int left, int top, int right, int bottom, bool colorToo, uint32_t color, bool depthToo,
             uint16_t depth);
  // Text blended into the target's colour, cut to the viewport and to the
  // run's clip, through the bound depth states at depth 0; the glyphs'
  // coverage is copied into the list.
  void Text(const internal::GlyphRun& run);

  // Draws everything recorded, in the order recorded, into the targets.
  void Flush();
  // Returns when no part of the frame is being drawn any more (a part drawn
  // on the workers while the next is recorded); the targets' memory may go
  // after it.
  void WaitForDrawing();
  int Threads() const { return pool_.Threads(); }
  // Whether the drawing threads are free for other jobs now: there are
  // several, and no part of the frame is being drawn.
  bool JobsRunNow() const { return pool_.Threads() > 1 && !drawing_; }
  // Runs job(context, i) for every i in [0, jobs) on them, the caller among
  // them; returns when all have finished. The jobs allocate nothing.
  void RunJobs(int jobs, void (*job)(void* context, int index), void* context) {
    pool_.Run(jobs, pool_.Threads() - 1, job, context);
  }

 private:
  // Skipped: a command that could not be binned for want of memory
  // RawLines: a run of lines handed over as drawn, [begin, end) of the
  // recording's raw lines
  enum class Kind : uint8_t { Triangle, Lines, RawLines, Point, Clear, Text, Skipped };
  // consecutive lines under one state, [begin, end) of the recording's lines
  // (of its raw lines in a RawLines command)
  struct LineRun {
    uint32_t begin, end;
  };
  // a run's line: made without zeroing it first (only its box is written
  // before its set-up, and the rest is read only where the box is not empty)
  struct RecordedLine {
    RecordedLine() {}
    LineSetup setup;
  };
  // a raw line (made without zeroing it: the caller writes it whole)
  struct RecordedRawLine {
    RecordedRawLine() {}
    RawLine raw;
  };
  // room for what a raw line is set up into, left unmade until its chunk's
  // set-up makes it there (read only where that set a tile's bit)
  struct RawSetup {
    RawSetup() {}
    union {
      LineSetup setup;
    };
  };
  // a line as drawn, set up at the flush
  struct LineEnds {
    RasterVertex v0, v1;
    uint32_t state;  // in the recording's states
    bool lastPixel;
    bool pending;  // not set up yet
  };
  struct Command {
    // made field by field in Add and the recording calls: nothing to zero first
    Command() {}
    Kind kind;
    uint32_t state;  // in the recording's states
    union {
      TriangleSetup triangle;
      LineRun lines;
      PointSetup point;
      ClearSetup clear;
      TextSetup text;
    };
  };

  // One frame's recording: the states bound, the commands, and per tile the
  // commands touching it in order.
  struct Recording {
    std::vector<DrawState> states;
    std::vector<Command> commands;
    std::vector<RecordedLine> lines;  // the runs' lines, in order
    // and what each is set up from, at the flush (binned by LineBound until then)
    std::vector<LineEnds> lineEnds;
    bool linesPending = false;  // some lines are not set up yet
    // the raw lines with what they are set up into, and the transforms they go
    // through; per chunk of kRawChunk raw lines and per tile, which of the
    // chunk's lines touch the tile (bit k: line k of the chunk), made by the
    // chunk's set-up; the caller only makes room for them, zeroed
    std::vector<RecordedRawLine> rawLines;  // room made a chunk at a time
    std::vector<RawSetup> rawSetups;        // as many
    uint32_t rawCount = 0;                  // and the lines in them
    std::vector<LineTransform> transforms;
    std::vector<uint64_t> rawTiles;
    std::vector<std::vector<uint32_t>> bins;
    std::vector<GlyphPlacement> glyphs;  // the text runs' glyphs
    std::vector<uint8_t> coverage;       // and their coverage
    // tiles with a command, in the order they got their first; room for
    // every tile is kept, so a tile is busy exactly while its bin holds one
    std::vector<int> busyTiles;
    uint64_t area = 0;           // pixels in all commands' bounds
  };

  Command& Add(Kind kind);
  // A bin's entry for a command is its index; for a run of lines, the index
  // with this flag followed by the lines [first, end) of the run that may
  // touch the tile, so that a tile looks only at those.
  static constexpr uint32_t kRunEntry = 0x80000000u;
  static constexpr uint32_t kNoLine = 0xFFFFFFFFu;
  // Puts the last command in the bins of the tiles `box` touches, or for
  // `line` of the last command, a run of lines, in those that do not hold
  // the run yet, widening the run's entry in those that do. Throws std::bad_alloc when a
  // bin finds no room, the bins filled so far kept.
  void Bin(const Tile& box, uint32_t line = kNoLine);
  // Bin, and the last command marked skipped when it throws.
  void BinOrSkip(const Tile& box, uint32_t line = kNoLine);
  // A list grown to its longest: drawn on the workers while the caller goes
  // on recording into the other list (on the caller alone, at once, where
  // the frame is worth no more threads).
  void FlushPart();
  // Whether the next one-line draw is taken raw.
  bool TakesRawLine() const;
  // Empties `r` once it is drawn.
  void Empty(Recording& r);
  // The threads worth drawing `r` with.
  int ThreadsFor(const Recording& r) const;
  void DrawTile(int index) const;
  static void DrawTileJob(void* list, int index);
  // Sets up the pending lines of job `index`'s share of the drawn list.
  void SetUpLines(int index) const;
  // Transforms, sets up and bins the raw lines of chunk `index`.
  void SetUpRawLines(int index) const;
  // The drawn list's line set-up jobs: the pending lines' shares, then the
  // raw lines' chunks.
  static void SetUpJob(void* list, int index);
  int SetUpJobs(const Recording& r);
  // the drawn list's jobs of pending lines, before its chunks
  int lineJobs_ = 0;

  int width_, height_, tileWidth_;
  int tileHeight_ = 0, tilesX_ = 0, tilesY_ = 0;  // made once the pool knows its threads
  // the tile column of each pixel column and the tile row of each pixel
  // row, looked up where binning would divide
  std::vector<uint32_t> tileColumn_, tileRow_;
  bool threadsChosen_;  // a thread count was given: small frames use them too
  DrawState bound_;
  bool boundRecorded_ = false;  // bound_ is the recording's last state
  // the recording's last command is a run of raw lines under bound_
  bool rawRun_ = false;
  uint64_t transformVersion_ = 0;  // of the recording's last transform (0: none)
  // lines may be handed over raw: there are threads to set them up, and
  // few enough tiles for a chunk's bits per tile
  bool rawLines_ = false;
  // the pixels of the boxes of the lines set up as drawn, and how many: a
  // raw line's share of the frame's area is estimated from them
  uint64_t lineArea_ = 0, lineCount_ = 0;
  uint64_t rawLineArea_ = 0;  // that estimate, made as a raw run starts
  // recorded into by turns, so that recording a frame does not write where
  // the workers have just read the last one
  Recording lists_[2];
  Recording* recording_ = &lists_[0];
  const Recording* drawing_ = nullptr;  // while a flush draws it
  WorkerPool pool_;
};

}  // namespace standin::device
