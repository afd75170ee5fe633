// standin/device_testing.h — seams of the software device.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "../d3d9.h"
#include "window_testing.h"

struct ID3DXFont;

namespace standin {

// The device's back buffer as it stands now (what the next Present shows).
Frame ReadBackBuffer(IDirect3DDevice9* device);

// The face a D3DX font was made from: fontconfig's family name and file for
// it, the cell in pixels (ascent + descent = the cell height), and whether
// the face itself is fixed-pitch. False for a null font or record.
struct FontFace {
  std::string family;
  std::string file;
  int ascent = 0;
  int descent = 0;
  bool fixedPitch = false;
  // the shared font setup it was made with had been loaded ahead
  // (standin/system_fonts.h), not by the first font
  bool setupLoadedAhead = false;
};
bool DescribeFont(ID3DXFont* font, FontFace* face);

// The clock paced presents read and wait on: `now` for the time, `waitUntil`
// in place of sleeping. Null functions restore the steady clock and real
// sleeps.
using PresentTime = std::chrono::steady_clock::time_point;
void SetPresentClock(std::function<PresentTime()> now, std::function<void(PresentTime)> waitUntil);

// How many threads the raster of devices made from now on draws with (0, the
// default: one per processor) and the side of its square tiles in pixels (0:
// the raster's own choice). The picture is the same for every choice.
void SetRasterThreads(int threads);
void SetRasterTileSize(int pixels);
// The threads a device's raster draws with; 0 for what is not our device.
// One per processor is one per processor of the process's affinity mask, or
// fewer where its control group's CPU quota pays for fewer (rounded up).
int RasterThreads(IDirect3DDevice9* device);
// Where devices made from now on read the control group's files: /proc and
// /sys/fs/cgroup under `root` (empty, the default: the system's own).
void SetProcessorFilesRoot(const std::string& root);

// Whether the raster may use wider units (AVX2) where the processor has
// them (the default); off, it keeps to the x86-64 baseline, so the two can
// be compared pixel for pixel.
void AllowWideRaster(bool allow);

// The last pixel of every line drawn while recording (drawn or hidden by
// depth; lines whose end lies off the target are left out), in drawing
// order: compared pictures from a platform that leaves that pixel out can
// set these pixels apart. RecordLineEnds clears the record; TakeLineEnds
// returns it and clears it.
struct PixelPosition {
  int x = 0;
  int y = 0;
};
void RecordLineEnds(bool on);
std::vector<PixelPosition> TakeLineEnds();

}  // namespace standin
