// wine_drag_angles X0 Y0 X1 Y1: the yaw and pitch the viewer shows after a
// left drag from (X0, Y0) to (X1, Y1) made of one move, from its starting
// view. The window receives the pointer's arrival at the start, the press
// there, the move to the end and the release there; the viewer's own mouse
// handler turns them into angles, printed so that strtof reads back the same
// floats ("%.9g"), ready for the snapshot tool's --yaw and --pitch.
#include <cstdio>
#include <cstdlib>

#include "draw.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: wine_drag_angles X0 Y0 X1 Y1\n");
    return 2;
  }
  int point[4];
  for (int i = 0; i < 4; ++i) {
    char* end = nullptr;
    const long value = std::strtol(argv[i + 1], &end, 10);
    if (end == argv[i + 1] || *end != '\0' || value < 0 || value > 0xFFFF) {
      std::fprintf(stderr, "wine_drag_angles: %s is not a client coordinate\n", argv[i + 1]);
      return 2;
    }
    point[i] = static_cast<int>(value);
  }
  OnMouse(point[0], point[1], 0, 0);
  OnMouse(point[0], point[1], 1, 0);
  OnMouse(point[2], point[3], 0, 0);
  OnMouse(point[2], point[3], 2, 0);
  std::printf("%.9g %.9g\n", static_cast<double>(ViewerState.yaw), static_cast<double>(ViewerState.pitch));
  return 0;
}
