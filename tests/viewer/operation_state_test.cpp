// The state an operation keeps from call to call: made on the first call
// with that call's arguments, kept after it, and after ForgetOperationStates
// released and made again on the next call, as on a first one. The pointer
// of OnMouse and the frame counter are such states.
#include <gtest/gtest.h>

#include <standin/testing.h>

#include "draw.h"
#include "operation_state.h"
#include "vertex.h"

namespace {

int gMade = 0;
int gReleased = 0;

struct Counted {
  explicit Counted(int from) : value(from) { ++gMade; }
  ~Counted() { ++gReleased; }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  int value;
};

// an operation of this kind: what its state held when it was called
int Operation(int argument) {
  static OperationState<Counted> state(argument);
  return state.Get(argument).value;
}

TEST(OperationState, MadeOnTheFirstCallAndAgainOnlyAfterItWasForgotten) {
  gMade = gReleased = 0;
  struct Call {
    bool forgetFirst;
    int argument;
    int seen;  // the argument of the call that made the state
    int made, released;
  };
  const Call calls[] = {
      {false, 1, 1, 1, 0},
      {false, 2, 1, 1, 0},  // kept
      {true, 3, 3, 2, 1},   // the old one released, a new one made from this call
      {false, 4, 3, 2, 1},
      {true, 5, 5, 3, 2},
  };
  for (const Call& call : calls) {
    if (call.forgetFirst) ForgetOperationStates();
    EXPECT_EQ(Operation(call.argument), call.seen) << call.argument;
    EXPECT_EQ(gMade, call.made) << call.argument;
    EXPECT_EQ(gReleased, call.released) << call.argument;
  }
  // forgetting twice releases once
  ForgetOperationStates();
  ForgetOperationStates();
  EXPECT_EQ(gReleased, 3);
}

// The viewer's own: once forgotten, OnMouse's next call is a first one again
// (it moves nothing, whatever was held), and the frame counter counts from
// that call's tick.
TEST(OperationState, TheViewersOwnStartAgain) {
  OnMouse(0, 0, 1, 1);  // both buttons held
  OnMouse(10, 10, 0, 0);
  ASSERT_NE(ViewerState.yaw, 0.0f);
  const ViewerStateData moved = ViewerState;
  ForgetOperationStates();
  OnMouse(500, 500, 0, 0);
  OnMouse(400, 400, 0, 0);  // no button held now
  EXPECT_EQ(ViewerState.yaw, moved.yaw);
  EXPECT_EQ(ViewerState.pitch, moved.pitch);
  EXPECT_EQ(ViewerState.zoom, moved.zoom);

  standin::SetManualTickCount(100000);
  for (int frame = 0; frame < 5; ++frame) GetFrameRate();
  standin::AdvanceManualTickCount(1001);
  EXPECT_EQ(GetFrameRate(), 6);
  ForgetOperationStates();
  standin::SetManualTickCount(500);  // before the last publication: counted from here
  EXPECT_EQ(GetFrameRate(), 0);
  standin::SetManualTickCount(1501);
  EXPECT_EQ(GetFrameRate(), 2);
}

}  // namespace
