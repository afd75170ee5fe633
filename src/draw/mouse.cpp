// Mouse orbit and zoom: a left drag turns the sphere (horizontal movement
// changes the yaw, vertical the pitch), a right drag moves the camera along
// its axis (vertical movement changes the zoom).
//
// The pointer state lives here from one call to the next. Whether a button is
// held is known only from the press and release calls: without mouse capture
// a release outside the window never arrives, and the button then counts as
// held until a release is reported.
#include "draw.h"

void OnMouse(int x, int y, int leftCode, int rightCode) {
  static bool first = true;
  static int lastX = 0;
  static int lastY = 0;
  static bool leftDown = false;
  static bool rightDown = false;

  // the first call has no previous position: it supplies one
  if (first) {
    lastX = x;
    lastY = y;
    first = false;
  }

  // movement as previous minus current
  const int dX = lastX - x;
  const int dY = lastY - y;
  lastX = x;
  lastY = y;

  // the flags change before any movement is applied: a press counts its own
  // movement, a release does not
  if (leftCode == 1) leftDown = true;
  if (leftCode == 2) leftDown = false;
  if (rightCode == 1) rightDown = true;
  if (rightCode == 2) rightDown = false;

  // single precision throughout: the factors are floats and each sum is
  // stored back as a float
  if (leftDown) {
    ViewerState.yaw += static_cast<float>(dX) * 0.01f;
    ViewerState.pitch += static_cast<float>(dY) * 0.01f;
  }
  // 0.1 a pixel for the sphere; scaled with a user's mesh
  if (rightDown) ViewerState.zoom += static_cast<float>(dY) * ViewerState.framing.zoomStep;
}
