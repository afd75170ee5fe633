// Every GoogleTest case begins as a process begins, whether CTest runs it in
// a process of its own or a suite runs whole in one: the environment the
// process started with, the viewer's shared state, each operation's own
// (operation_state.h), the frame view, the stand-in's seams and its window
// layer as they are at the start. Linked into every suite.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <standin/testing.h>
#include <standin/window_testing.h>

#include "draw.h"
#include "operation_state.h"
#include "vertex.h"

namespace {

std::vector<std::string> Environment() {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) variables.emplace_back(*variable);
  return variables;
}

// Tests run on SDL's dummy display, as CTest starts them, also when a suite
// is started by hand (a test that wants another driver sets its own).
std::vector<std::string> TestEnvironment() {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  return Environment();
}

class FreshProcessState : public testing::EmptyTestEventListener {
 public:
  FreshProcessState() : environment_(TestEnvironment()) {}

 private:
  void OnTestStart(const testing::TestInfo&) override {
    // tests set SDL_VIDEODRIVER, DISPLAY and the like for themselves
    if (Environment() != environment_) {
      clearenv();
      for (const std::string& variable : environment_) {
        const size_t equals = variable.find('=');
        setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
      }
    }
    ForgetOperationStates();  // the overlay's fonts let their devices go
    ForgetFrameView();
    FrameView = FrameViewSettings{};
    ViewerState = ViewerStateData{};
    standin::ResetAll();
    standin::ResetWindowLayer();
    ++started_;
  }

  // A test alone ends as the program does, its fonts going at exit. After
  // several, what was made in one test may have used what another made
  // later, which exit would then take first: everything goes here instead.
  void OnTestProgramEnd(const testing::UnitTest&) override {
    if (started_ > 1) {
      ForgetOperationStates();
      standin::ResetWindowLayer();
    }
  }

  const std::vector<std::string> environment_;
  int started_ = 0;
};

const bool kListening = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new FreshProcessState);
  return true;
}();

}  // namespace
