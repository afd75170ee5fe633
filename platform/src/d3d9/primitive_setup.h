// The raster's first stage: each triangle, line and point is set up once,
// when it is drawn, into numbers that fix every pixel it covers and every
// value it writes there, whichever tile later draws it (tile_raster.*).
// The types it makes are the raster's (raster_types.h).
// Nothing outside platform/src/d3d9/ includes this.
#pragma once

#include "d3d9/raster_types.h"

namespace standin::device {

// The corners as the raster snaps them, and twice their signed area.
SnappedTriangle SnapTriangle(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2);

// False when the primitive covers no pixel of the target's viewport (set-up
// alone decides whether a primitive draws). A line draws its last pixel
// when `lastPixel` is set, and steps alpha only when `blend` is (nothing
// else reads it).
bool SetUpTriangle(const RenderTarget& target, const SnappedTriangle& corners, TriangleSetup* triangle);
bool SetUpLine(const RenderTarget& target, bool lastPixel, bool blend, const RasterVertex& v0,
               const RasterVertex& v1, LineSetup* line);
bool SetUpPoint(const RenderTarget& target, const RasterVertex& v, PointSetup* point);

// The pixels a line from `v0` to `v1` can touch, cut to the target: a bound
// on the box set-up makes (empty when it cannot touch the target), known
// before the line is set up.
Tile LineBound(const RenderTarget& target, const RasterVertex& v0, const RasterVertex& v1);
// Whether a test seam records where lines end (in drawing order, so lines
// are then set up as they are drawn).
bool LineEndsRecorded();

}  // namespace standin::device
