// OnMouse: the view changes a sequence of pointer calls makes. Each case
// begins as a process begins (support/fresh_process_state.cpp), so the
// handler's remembered position and button flags start unset for every row.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "draw.h"

namespace {

struct Call {
  int x, y, leftCode, rightCode;
};

struct Scenario {
  const char* name;
  std::vector<Call> calls;
  // the view after the calls (it starts at yaw 0, pitch 90, zoom -20)
  float yaw, pitch, zoom;
};

// Float comparisons allow a few units in the last place: each field is a
// single-precision sum of products of a whole number and 0.01 or 0.1.
const Scenario kScenarios[] = {
    {"FirstCallMovesNothingEvenAsAPress", {{300, 200, 1, 1}}, 0.0f, 90.0f, -20.0f},
    {"FirstPressStillSetsItsFlag", {{300, 200, 1, 0}, {301, 200, 0, 0}}, -0.01f, 90.0f, -20.0f},
    {"MovesWithoutButtonsOnlyTrackThePosition", {{0, 0, 0, 0}, {100, 100, 0, 0}, {100, 100, 1, 1}}, 0.0f,
     90.0f, -20.0f},
    {"PressAwayFromLastPositionAppliesThatMove", {{100, 100, 0, 0}, {150, 80, 1, 0}}, -0.5f, 90.2f, -20.0f},
    {"LeftDragTurnsBothAngles", {{100, 100, 1, 0}, {150, 80, 0, 0}}, -0.5f, 90.2f, -20.0f},
    {"ReleaseAppliesNoMovementForItsButton", {{0, 0, 1, 0}, {10, 0, 0, 0}, {20, 0, 2, 0}}, -0.1f, 90.0f,
     -20.0f},
    {"MovesAfterAReleaseChangeNothing", {{0, 0, 1, 0}, {0, 0, 2, 0}, {50, 50, 0, 0}}, 0.0f, 90.0f, -20.0f},
    {"BothButtonsTenPixelsUp", {{50, 50, 1, 0}, {50, 50, 0, 1}, {50, 40, 0, 0}}, 0.0f, 90.1f, -19.0f},
    {"RightDragOnePixelUpRaisesZoom", {{5, 5, 0, 1}, {5, 4, 0, 0}}, 0.0f, 90.0f, -19.9f},
    {"RightDragDownLowersZoom", {{5, 5, 0, 1}, {5, 15, 0, 0}}, 0.0f, 90.0f, -21.0f},
    {"RightDragTakesZoomThroughZero", {{0, 1000, 0, 1}, {0, 0, 0, 0}}, 0.0f, 90.0f, 80.0f},
    {"LostReleaseKeepsTheButtonHeld", {{10, 10, 1, 0}, {20, 10, 0, 0}, {120, 10, 0, 0}}, -1.1f, 90.0f,
     -20.0f},
    {"UnknownCodesActAsNoChange", {{0, 0, 1, 1}, {0, 0, 3, 7}, {0, 10, -1, 0}}, 0.0f, 89.9f, -21.0f},
    {"RightReleaseLeavesLeftHeld", {{0, 0, 1, 1}, {0, 0, 0, 2}, {0, 10, 0, 0}}, 0.0f, 89.9f, -20.0f},
    {"LargeUnsignedCoordinates", {{0, 0, 1, 0}, {65535, 65535, 0, 0}}, -655.35f, 90.0f - 655.35f, -20.0f},
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class OnMouseSequence : public testing::TestWithParam<Scenario> {};

TEST_P(OnMouseSequence, EndsWithTheExpectedView) {
  const Scenario& scenario = GetParam();
  for (const Call& call : scenario.calls) OnMouse(call.x, call.y, call.leftCode, call.rightCode);
  EXPECT_FLOAT_EQ(ViewerState.yaw, scenario.yaw);
  EXPECT_FLOAT_EQ(ViewerState.pitch, scenario.pitch);
  EXPECT_FLOAT_EQ(ViewerState.zoom, scenario.zoom);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, OnMouseSequence, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario>& row) { return row.param.name; });

}  // namespace
