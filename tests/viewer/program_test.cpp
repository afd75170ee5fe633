// The whole program through WinMain, on a window of SDL's dummy display:
// input is injected at chosen frames through the display's event queue, and
// the run is judged by its exit code, its reports, the view it leaves and
// the objects it releases.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <vector>

#include "draw.h"
#include "main.h"
#include "reports.h"
#include "standin/testing.h"
#include "standin/window_testing.h"
#include "input_events.h"
#include "object_counts.h"

namespace {

using standin::InputEvent;
using standin::Kind;

const InputEvent kEscape = Key(InputEvent::KeyDown, "Escape");

// After WinMain: Destroy has released the mesh and dropped the program's
// references to the device and the Direct3D object. The overlay's fonts still
// hold the device (and it the Direct3D object) until they go at process exit.
void ExpectDestroyed(const ObjectCountsSince& objects) {
  for (Kind kind : {Kind::Direct3D, Kind::Device, Kind::Mesh}) {
    EXPECT_GT(objects(kind).created, 0u) << static_cast<int>(kind);
  }
  EXPECT_EQ(objects(Kind::Mesh).live(), 0u);
  EXPECT_EQ(ViewerState.mesh, nullptr);
  EXPECT_EQ(ViewerState.device, nullptr);
  EXPECT_EQ(ViewerState.direct3d, nullptr);
}

// Registered before WinMain makes anything, so it runs after the fonts'
// destructors: by then every object made must have gone exactly once.
void CheckEverythingReleasedAtExit() {
  for (Kind kind : {Kind::Direct3D, Kind::Device, Kind::Mesh, Kind::Font}) {
    const standin::ObjectCounts counts = standin::Objects(kind);
    if (counts.created != counts.destroyed) {
      std::fprintf(stderr, "objects of kind %d: %u made, %u released by process exit\n",
                   static_cast<int>(kind), counts.created, counts.destroyed);
      std::_Exit(1);
    }
  }
}

// Input to deliver after the given frame has been presented.
using Script = std::map<unsigned, std::vector<InputEvent>>;

struct RunResult {
  ObjectCountsSince objects;  // made and released since the run began
  int exitCode = -1;
  HWND window = nullptr;
  unsigned frames = 0;
};

// Runs WinMain as the process entry does, delivering `script`. A run that
// outlives its script by far is ended and reported as a failure.
RunResult RunProgram(const Script& script) {
  standin::CaptureMessageBoxes(true);
  std::atexit(CheckEverythingReleasedAtExit);
  RunResult run;
  const unsigned lastScripted = script.empty() ? 0 : script.rbegin()->first;
  standin::SetFrameHook([&](HWND window, unsigned count) {
    run.window = window;
    run.frames = count;
    auto found = script.find(count);
    if (found != script.end()) {
      for (const InputEvent& event : found->second) EXPECT_TRUE(standin::InjectInput(window, event));
    }
    if (count == lastScripted + 100) {
      ADD_FAILURE() << "still running 100 frames after the script";
      PostQuitMessage(0);
    }
  });
  run.exitCode = WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(""), SW_SHOWDEFAULT);
  standin::SetFrameHook(nullptr);
  return run;
}

// ---------------------------------------------------------------------------
// Ways to end a run

struct Ending {
  const char* name;
  Script script;
  unsigned lastFrame;   // the frame after which the quit arrives
  bool windowRemains;   // Escape leaves the window to end with the process
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

const Ending kEndings[] = {
    {"Escape", {{2, {kEscape}}}, 2, true},
    {"EscapeHeldRepeats",
     {{2, {kEscape, Key(InputEvent::KeyDown, "Escape", true), Key(InputEvent::KeyDown, "Escape", true)}}},
     2,
     true},
    {"OtherKeysDoNotQuit",
     {{2, {Key(InputEvent::KeyDown, "W"), Key(InputEvent::KeyUp, "W"), Key(InputEvent::KeyDown, "Space")}},
      {5, {kEscape}}},
     5,
     true},
    {"AltEscapeIsNoEscape",
     {{2, {Key(InputEvent::KeyDown, "Left Alt"), Key(InputEvent::KeyDown, "Escape", false, true)}},
      {4, {Mouse(InputEvent::CloseRequest, 0, 0)}}},
     4,
     false},
    {"CloseBox", {{3, {Mouse(InputEvent::CloseRequest, 0, 0)}}}, 3, false},
    {"AltF4", {{3, {Key(InputEvent::KeyDown, "Left Alt"), Key(InputEvent::KeyDown, "F4", false, true)}}}, 3,
     false},
};

class ProgramEnding : public testing::TestWithParam<Ending> {};

TEST_P(ProgramEnding, ExitsWithZeroAfterReleasingEverything) {
  const Ending& ending = GetParam();
  const RunResult run = RunProgram(ending.script);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.frames, ending.lastFrame) << "no frame is drawn once the quit message waits";
  ExpectDestroyed(run.objects);
  EXPECT_EQ(IsWindow(run.window) != FALSE, ending.windowRemains);
  EXPECT_EQ(ViewerState.window, run.window);
  EXPECT_TRUE(standin::TakeMessageBoxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Endings, ProgramEnding, testing::ValuesIn(kEndings),
                         [](const testing::TestParamInfo<Ending>& row) { return row.param.name; });

TEST(Program, ShowsTheWindowWithItsTitleBeforeTheFirstFrame) {
  bool visibleAtFirstFrame = false;
  standin::CaptureMessageBoxes(true);
  standin::SetFrameHook([&](HWND window, unsigned count) {
    if (count == 1) visibleAtFirstFrame = IsWindowVisible(window) != FALSE;
    char title[128];
    GetWindowTextA(window, title, sizeof title);
    EXPECT_STREQ(title, kWindowTitle);
    EXPECT_NE(standin::WindowClassIcon(window), nullptr);
    PostQuitMessage(0);
  });
  EXPECT_EQ(WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(""), SW_SHOWDEFAULT), 0);
  EXPECT_TRUE(visibleAtFirstFrame);
}

// ---------------------------------------------------------------------------
// Mouse drags reach the view

struct Drag {
  const char* name;
  Script script;  // Escape follows one frame after the last input
  float yaw, pitch, zoom;
};

void PrintTo(const Drag& drag, std::ostream* out) { *out << drag.name; }

const Drag kDrags[] = {
    {"LeftDragTurnsTheSphere",
     {{1, {Mouse(InputEvent::ButtonDown, 400, 300, 1)}},
      {2, {Mouse(InputEvent::MouseMove, 350, 320, 0, MK_LBUTTON)}},
      {3, {Mouse(InputEvent::ButtonUp, 350, 320, 1)}},
      {4, {Mouse(InputEvent::MouseMove, 300, 300)}}},
     0.5f, 89.8f, -20.0f},
    {"RightDragMovesTheCamera",
     {{1, {Mouse(InputEvent::ButtonDown, 400, 300, 3)}},
      {2, {Mouse(InputEvent::MouseMove, 400, 250, 0, MK_RBUTTON)}},
      {3, {Mouse(InputEvent::ButtonUp, 400, 250, 3)}}},
     0.0f, 90.0f, -15.0f},
    {"ReleaseOutsideIsLost",
     {{1, {Mouse(InputEvent::ButtonDown, 400, 300, 1)}},
      {2, {Mouse(InputEvent::MouseMove, 410, 300, 0, MK_LBUTTON)}},
      {3, {Mouse(InputEvent::MouseMove, 900, 300, 0, MK_LBUTTON), Mouse(InputEvent::ButtonUp, 900, 300, 1)}},
      {4, {Mouse(InputEvent::MouseMove, 420, 300)}}},
     -0.2f, 90.0f, -20.0f},
    {"MiddleButtonAndWheelNeverReachTheView",
     {{1, {Mouse(InputEvent::ButtonDown, 100, 100, 2), Mouse(InputEvent::Wheel, 100, 100)}},
      {2, {Mouse(InputEvent::ButtonUp, 120, 100, 2), Mouse(InputEvent::ButtonDown, 400, 300, 1)}},
      {3, {Mouse(InputEvent::MouseMove, 390, 300, 0, MK_LBUTTON)}}},
     0.1f, 90.0f, -20.0f},
};

class ProgramDrag : public testing::TestWithParam<Drag> {};

TEST_P(ProgramDrag, ChangesTheViewAsTheMouseMoved) {
  const Drag& drag = GetParam();
  Script script = drag.script;
  script[script.rbegin()->first + 1] = {kEscape};
  const RunResult run = RunProgram(script);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_FLOAT_EQ(ViewerState.yaw, drag.yaw);
  EXPECT_FLOAT_EQ(ViewerState.pitch, drag.pitch);
  EXPECT_FLOAT_EQ(ViewerState.zoom, drag.zoom);
  ExpectDestroyed(run.objects);
}

INSTANTIATE_TEST_SUITE_P(Drags, ProgramDrag, testing::ValuesIn(kDrags),
                         [](const testing::TestParamInfo<Drag>& row) { return row.param.name; });

// ---------------------------------------------------------------------------
// The window procedure on its own

TEST(MainWindowProc, KeysAndUnsignedMouseCoordinates) {
  HWND window = standin::CreateMemoryWindow(800, 600, MainWindowProc);
  MSG msg;
  for (WPARAM key : {WPARAM{'W'}, WPARAM{VK_SPACE}, WPARAM{VK_F4}}) {
    EXPECT_EQ(SendMessageA(window, WM_KEYDOWN, key, 1), 0);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) << "key " << key << " posted something";
  }
  // a half of lParam at 0x8000 or above is a large coordinate, not a negative one
  EXPECT_EQ(SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(0, 0)), 0);
  EXPECT_EQ(SendMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(0xFFFF, 0x8000)), 0);
  EXPECT_FLOAT_EQ(ViewerState.yaw, -655.35f);
  EXPECT_FLOAT_EQ(ViewerState.pitch, 90.0f - 327.68f);

  EXPECT_EQ(SendMessageA(window, WM_KEYDOWN, VK_ESCAPE, 1), 0);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 0u);
  EXPECT_TRUE(IsWindow(window)) << "Escape does not destroy the window";
}

// ---------------------------------------------------------------------------
// Failures and their reports

struct Failure {
  const char* name;
  standin::Op op;
  std::vector<ExpectedReport> reports;
  bool createCalled;
};

void PrintTo(const Failure& failure, std::ostream* out) { *out << failure.name; }

const ExpectedReport kNoWindow{"Problem Creating Window (CreateWindowEx(..)", ".\\main", "WinMain"};
const ExpectedReport kNoStart{"Failed to Create and Start DirectX Application", ".\\main", "WinMain"};

const Failure kFailures[] = {
    {"WindowCreation", standin::Op::CreateWindow, {kNoWindow}, false},
    {"ClassRegistration", standin::Op::RegisterClass, {kNoWindow}, false},
    {"DeviceCreation",
     standin::Op::CreateDevice,
     {{"Failed Creating Rendering Device", ".\\draw", "Create"}, kNoStart},
     true},
    {"MeshConversionAfterTheDevice",
     standin::Op::CloneMeshFVF,
     {{"Failed in LoadMesh()", ".\\draw", "LoadMesh"}, {"Problem Loading Mesh()", ".\\draw", "Create"}, kNoStart},
     true},
};

class ProgramFailure : public testing::TestWithParam<Failure> {};

TEST_P(ProgramFailure, ReportsTheChainAndReturnsOne) {
  const Failure& failure = GetParam();
  standin::FailCalls(failure.op);
  const RunResult run = RunProgram({});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.frames, 0u);
  ExpectReports(failure.reports);
  if (!failure.createCalled) {
    // neither Create nor Destroy: nothing was made
    EXPECT_EQ(run.objects(Kind::Direct3D).created, 0u);
    EXPECT_EQ(ViewerState.window, nullptr);
    return;
  }
  // Destroy released what Create made, once each; the window stays, never shown
  EXPECT_EQ(run.objects(Kind::Direct3D).created, 1u);
  for (Kind kind : {Kind::Direct3D, Kind::Device, Kind::Mesh}) {
    EXPECT_EQ(run.objects(kind).live(), 0u) << static_cast<int>(kind);
  }
  EXPECT_EQ(ViewerState.direct3d, nullptr);
  EXPECT_EQ(ViewerState.device, nullptr);
  EXPECT_TRUE(IsWindow(ViewerState.window));
  EXPECT_FALSE(IsWindowVisible(ViewerState.window));
}

INSTANTIATE_TEST_SUITE_P(Failures, ProgramFailure, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<Failure>& row) { return row.param.name; });

TEST(Program, WithoutADisplayReportsAndReturnsOne) {
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  const RunResult run = RunProgram({});
  EXPECT_EQ(run.exitCode, 1);
  ExpectReports({kNoWindow});
  EXPECT_EQ(run.objects(Kind::Direct3D).created, 0u);
}

// With no display and no driver named, SDL falls back to a driver that shows
// nothing; the program must not run unseen there, forever.
TEST(Program, WithNoDisplayAtAllDoesNotRunUnseen) {
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  const RunResult run = RunProgram({});
  EXPECT_EQ(run.exitCode, 1);
  ExpectReports({kNoWindow});
  EXPECT_EQ(run.objects(Kind::Direct3D).created, 0u);
}

}  // namespace
