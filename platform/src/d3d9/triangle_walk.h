// The triangle walk: a set-up triangle's rows inside one tile, with the span
// loop of its pixel state inside the row loop. Each state's kernels hold a
// walker made from this one template and that state's spans (`Spans`: made
// once per triangle from its steps, so that what a span needs is set up
// once and kept in registers, then filling each row's span), so that no row
// makes an indirect call. A walk over a tile computes exactly what the walk
// over the whole viewport computes at the tile's pixels:
// - edges are exact integer steps, started exactly at any row;
// - a triangle's depth is exact (a quotient and a remainder), its colours
//   integers wrapping in 32 bits, both linear in the pixel: any path of
//   steps to a pixel, from any tile's first row or column, gives the same
//   value there;
// - a span writes only inside its tile (its `room`).
// Rows are walked by one row iterator with exact integer edge steps (a
// Bresenham-style quotient and remainder per edge), so pixel centres at
// integer coordinates follow the top-left rule exactly and two triangles
// sharing an edge cover each pixel of it once. Colour and depth are
// interpolated linearly in screen space (Gouraud; no perspective
// correction, a choice): the depth and the colours at the left edge's pixel
// stepped row by row down the edge (by one of two steps, as the edge's
// pixel moves on by stepQ or one more), exactly, with no multiplication and
// no floating point per row; a span cut by the tile starts from there.
// Included by the kernels' files alone (span_kernels.cpp,
// span_kernels_wide.cpp, span_kernels_simd128.cpp); nothing outside
// platform/src/d3d9/ includes this.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "d3d9/raster_types.h"

namespace standin::device {


// Walks one edge from its upper to its lower corner: for each row, the first
// pixel whose centre is at or right of the edge, exactly (x = ceil(edge x)).
struct EdgeWalker {
  int64_t q;     // ceil(numerator / den) for the current row
  int64_t r;     // numerator = q * den - r, 0 <= r < den
  int64_t den;   // (yb - ya) * kSubpixel
  int64_t stepQ, stepR;

  void Start(int32_t xa, int32_t ya, int32_t xb, int32_t yb, int row) {
    const int64_t dy = int64_t{yb} - ya;
    den = dy * kSubpixel;
    // the edge's x at the row, in subpixels, times dy
    const int64_t numerator = int64_t{xa} * dy + (int64_t{row} * kSubpixel - ya) * (int64_t{xb} - xa);
    // (|numerator| < 2^51 and den >= 256 within the coordinate limit)
    const double inverse = 1.0 / static_cast<double>(den);
    q = -FloorDivBy(-numerator, den, inverse);
    r = q * den - numerator;
    const int64_t step = int64_t{kSubpixel} * (int64_t{xb} - xa);
    stepQ = FloorDivBy(step, den, inverse);
    stepR = step - stepQ * den;
  }
  // To the next row; returns by how many pixels more than stepQ the edge's
  // pixel moved on (0 or 1).
  int64_t Next() {
    // without a branch: the carry pattern of an edge is what a predictor misses
    q += stepQ;
    r -= stepR;
    const int64_t borrow = r >> 63;  // -1 when r went below 0
    r += den & borrow;
    q -= borrow;
    return -borrow;
  }
};

// The triangle's depth at pixel (px, py), exactly.
inline ExactDepth DepthAt(const TriangleSetup& t, int64_t px, int64_t py) {
  const __int128 n = static_cast<__int128>(t.z0) * t.steps.den +
                     static_cast<__int128>(t.a) * (px * kSubpixel - t.x[0]) +
                     static_cast<__int128>(t.b) * (py * kSubpixel - t.y[0]);
  return DivideExactly(n, t.steps.den, t.inverseDen);
}

// `z` moved on by `count` >= 0 steps of `s`, exactly.
inline ExactDepth DepthAhead(const TriangleSetup& t, ExactDepth z, const ExactDepth& s, int64_t count) {
  const ExactDepth extra = DivideExactly(static_cast<__int128>(s.r) * count + z.r, t.steps.den, t.inverseDen);
  z.q += static_cast<uint32_t>(static_cast<uint64_t>(count) * s.q) + extra.q;
  z.r = extra.r;
  return z;
}

// The colours at pixel (px, py) in 16.16, wrapping in 32 bits.
inline void ColoursAt(const TriangleSetup& t, int64_t px, int64_t py, uint32_t* c) {
  const uint32_t kx = static_cast<uint32_t>(px - t.columnBegin), ky = static_cast<uint32_t>(py - t.rowBegin);
  for (int k = 0; k < 4; ++k) c[k] = t.c0[k] + kx * t.steps.dc[k] + ky * t.dcRow[k];
}

// The values at the left edge's pixel of a row (depth exactly, the colours
// in 16.16), and their two steps to the next row's: as the edge's pixel
// moves on by stepQ pixels or by one more. Colours are linear and wrap in 32
// bits and the depth steps are exact, so a value stepped along the edge is
// the value its pixel has reached any other way.
struct EdgeValues {
  ExactDepth z;
  uint32_t c[4];
};
struct EdgeSteps {
  ExactDepth z[2];
  uint32_t c[2][4];
};

// The left edge of the rows being walked: its values at the first row and
// their steps, for the spans to step row by row.
inline void StartLeftEdge(const TriangleSetup& t, const EdgeWalker& e, int row, EdgeValues* v, EdgeSteps* s) {
  v->z = DepthAt(t, e.q, row);
  ColoursAt(t, e.q, row, v->c);
  if (e.stepQ >= 0) {
    s->z[0] = DepthAhead(t, t.dzRow, t.steps.dz, e.stepQ);
  } else {
    // a step left: the row's step less that many pixel steps, which is
    // the row's step plus (stepQ) times the negated pixel step
    const ExactDepth back = DepthAhead(t, {0, 0}, t.steps.dz, -e.stepQ);
    // -back = {-back.q - (back.r != 0), den - back.r or 0}
    const ExactDepth negated = {static_cast<uint32_t>(0u - back.q - (back.r != 0 ? 1u : 0u)),
                                back.r != 0 ? t.steps.den - back.r : 0};
    s->z[0] = t.dzRow;
    Step(s->z[0], negated, t.steps.den);
  }
  s->z[1] = s->z[0];
  Step(s->z[1], t.steps.dz, t.steps.den);
  const uint32_t moved = static_cast<uint32_t>(e.stepQ);
  for (int j = 0; j < 4; ++j) {
    s->c[0][j] = t.dcRow[j] + moved * t.steps.dc[j];
    s->c[1][j] = s->c[0][j] + t.steps.dc[j];
  }
}

// The edge's part of a state's spans (below) for spans that hold its values as
// they are (the plain ones, the 128-bit ones), over the spans' own steps
// (`k`) and Fill.
template <class Spans>
struct EdgeAsValues {
  EdgeValues edge;
  EdgeSteps edgeSteps;
  void StartEdge(const EdgeValues& v, const EdgeSteps& s) { edge = v, edgeSteps = s; }
  void NextRow(int64_t more) {
    Step(edge.z, edgeSteps.z[more], static_cast<const Spans&>(*this).k.den);
    for (int j = 0; j < 4; ++j) edge.c[j] += edgeSteps.c[more][j];
  }
  const EdgeValues& Edge() const { return edge; }
  STANDIN_FORCE_INLINE void FillAtEdge(uint32_t* color, uint16_t* depth, int n, int room) const {
    SpanStart s;
    s.z = edge.z;
    for (int j = 0; j < 4; ++j) s.c[j] = edge.c[j];
    static_cast<const Spans&>(*this).Fill(color, depth, n, s, room);
  }
};

// A state's spans (`Spans`) are made once per triangle from its steps and
// hold the values of the left edge's pixel, stepped row by row:
//   StartEdge(values, steps)   the edge's values at a row and their steps
//   NextRow(more)              to the next row, the edge having moved on by
//                              stepQ pixels and `more` (0 or 1) more
//   Edge()                     the edge's values at the current row
//   FillAtEdge(color, depth, n, room)          a span from the edge's pixel
//   Fill(color, depth, n, start, room)         a span from other values
// (`room`: the pixels of the row from the span's first that the caller
// owns, the span's own included).
template <class Spans>
inline void WalkTriangle(const DrawState& state, const Tile& tile, const TriangleSetup& t) {
  const RenderTarget& target = state.target;
  const int rowBegin = std::max(t.rowBegin, tile.top), rowEnd = std::min(t.rowEnd, tile.bottom);
  if (rowBegin >= rowEnd) return;
  const bool hasDepth = target.depth != nullptr;
  Spans spans(t.steps, state.pixel);
  const int low = std::max(target.left, tile.left), high = std::min(target.right, tile.right);
  EdgeWalker longEdge, shortEdge;
  longEdge.Start(t.x[0], t.y[0], t.x[2], t.y[2], rowBegin);
  bool lowerHalf = rowBegin >= t.midRow;
  if (!lowerHalf) {
    shortEdge.Start(t.x[0], t.y[0], t.x[1], t.y[1], rowBegin);
  } else {
    shortEdge.Start(t.x[1], t.y[1], t.x[2], t.y[2], rowBegin);
  }
  EdgeWalker* left = t.midOnLeft ? &shortEdge : &longEdge;
  EdgeWalker* right = t.midOnLeft ? &longEdge : &shortEdge;
  auto startEdge = [&](int row) {
    EdgeValues v;
    EdgeSteps s;
    StartLeftEdge(t, *left, row, &v, &s);
    spans.StartEdge(v, s);
  };
  startEdge(rowBegin);
  // rows [row, end) between the same two edges
  int row = rowBegin;
  auto walkRows = [&](int end) {
    for (; row < end; ++row) {
      const int64_t xl = std::max<int64_t>(left->q, low), xr = std::min<int64_t>(right->q, high);
      if (xl < xr) {
        const size_t offset = static_cast<size_t>(row) * target.width + static_cast<size_t>(xl);
        uint32_t* const color = target.color + offset;
        uint16_t* const depth = hasDepth ? target.depth + offset : nullptr;
        const int n = static_cast<int>(xr - xl), room = tile.right - static_cast<int>(xl);
        if (xl == left->q) {
          spans.FillAtEdge(color, depth, n, room);
        } else {
          // the edge lies left of the tile or the viewport: the span starts
          // that many pixels on from the edge's values
          const EdgeValues e = spans.Edge();
          const int64_t ahead = xl - left->q;
          SpanStart s;
          s.z = DepthAhead(t, e.z, t.steps.dz, ahead);
          for (int j = 0; j < 4; ++j) s.c[j] = e.c[j] + static_cast<uint32_t>(ahead) * t.steps.dc[j];
          spans.Fill(color, depth, n, s, room);
        }
      }
      spans.NextRow(left->Next());
      right->Next();
    }
  };
  // the upper half, then the lower one from the middle corner's row on (no
  // row asks which half it is in)
  if (!lowerHalf) {
    walkRows(std::min(t.midRow, rowEnd));
    if (row == rowEnd) return;
    shortEdge.Start(t.x[1], t.y[1], t.x[2], t.y[2], row);
    if (t.midOnLeft) startEdge(row);
  }
  walkRows(rowEnd);
}

}  // namespace standin::device
