// Mouse orbit and zoom: a left drag turns the sphere (horizontal movement
// changes the yaw, vertical the pitch), a right drag moves the camera along
// its axis (vertical movement changes the zoom).
//
// The pointer state lives here from one call to the next (a static local,
// operation_state.h). Whether a button is held is known only from the press
// and release calls: without mouse capture a release outside the window
// never arrives, and the button then counts as held until a release is
// reported.
#include "draw.h"
#include "operation_state.h"

namespace {

struct Pointer {
  bool first = true;
  int lastX = 0;
  int lastY = 0;
  bool leftDown = false;
  bool rightDown = false;
};

}  // namespace

void OnMouse(int x, int y, int leftCode, int rightCode) {
  static OperationState<Pointer> pointer;
  Pointer& p = pointer.Get();

  // the first call has no previous position: it supplies one
  if (p.first) {
    p.lastX = x;
    p.lastY = y;
    p.first = false;
  }

  // movement as previous minus current
  const int dX = p.lastX - x;
  const int dY = p.lastY - y;
  p.lastX = x;
  p.lastY = y;

  // the flags change before any movement is applied: a press counts its own
  // movement, a release does not
  if (leftCode == 1) p.leftDown = true;
  if (leftCode == 2) p.leftDown = false;
  if (rightCode == 1) p.rightDown = true;
  if (rightCode == 2) p.rightDown = false;

  // single precision throughout: the factors are floats and each sum is
  // stored back as a float
  if (p.leftDown) {
    ViewerState.yaw += static_cast<float>(dX) * 0.01f;
    ViewerState.pitch += static_cast<float>(dY) * 0.01f;
  }
  // 0.1 a pixel for the sphere; scaled with a user's mesh
  if (p.rightDown) ViewerState.zoom += static_cast<float>(dY) * ViewerState.framing.zoomStep;
}
