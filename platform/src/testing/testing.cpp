// The stand-in's test seams: fault plans, object counts, captured message
// boxes and the manual clock. All of it is process-wide state on the one
// thread that drives the program.
#include "standin/testing.h"

#include <array>
#include <cstddef>

namespace standin {
namespace {

struct FaultPlan {
  unsigned skip = 0;
  unsigned fail = 0;
  unsigned calls = 0;
};

struct SeamState {
  std::array<FaultPlan, static_cast<size_t>(Op::Count_)> faults{};
  std::array<ObjectCounts, static_cast<size_t>(Kind::Count_)> objects{};
  bool capturing = false;
  std::vector<MessageBoxRecord> boxes;
  bool manualClock = false;
  DWORD manualTicks = 0;
};

SeamState& State() {
  static SeamState state;
  return state;
}

}  // namespace

void FailCalls(Op op, unsigned skip, unsigned count) {
  FaultPlan& plan = State().faults[static_cast<size_t>(op)];
  plan.skip = skip;
  plan.fail = count;
}

unsigned CallCount(Op op) { return State().faults[static_cast<size_t>(op)].calls; }

bool ShouldFail(Op op) {
  FaultPlan& plan = State().faults[static_cast<size_t>(op)];
  ++plan.calls;
  if (plan.fail == 0) return false;
  if (plan.skip > 0) {
    --plan.skip;
    return false;
  }
  if (plan.fail != kForever) --plan.fail;
  return true;
}

ObjectCounts Objects(Kind kind) { return State().objects[static_cast<size_t>(kind)]; }
void CountCreated(Kind kind) { ++State().objects[static_cast<size_t>(kind)].created; }
void CountDestroyed(Kind kind) { ++State().objects[static_cast<size_t>(kind)].destroyed; }

void CaptureMessageBoxes(bool on) { State().capturing = on; }
bool CapturingMessageBoxes() { return State().capturing; }
void RecordMessageBox(const MessageBoxRecord& record) { State().boxes.push_back(record); }
std::vector<MessageBoxRecord> TakeMessageBoxes() {
  std::vector<MessageBoxRecord> taken;
  taken.swap(State().boxes);
  return taken;
}

void SetManualTickCount(DWORD milliseconds) {
  State().manualClock = true;
  State().manualTicks = milliseconds;
}
void AdvanceManualTickCount(DWORD milliseconds) {
  State().manualClock = true;
  State().manualTicks += milliseconds;  // wraps like the real 32-bit count
}
void UseSystemTickCount() { State().manualClock = false; }
bool ManualTickCount(DWORD* milliseconds) {
  if (!State().manualClock) return false;
  *milliseconds = State().manualTicks;
  return true;
}

void ResetAll() {
  SeamState& state = State();
  for (FaultPlan& plan : state.faults) plan = FaultPlan{};
  state.capturing = false;
  state.boxes.clear();
  state.manualClock = false;
  state.manualTicks = 0;
}

}  // namespace standin
