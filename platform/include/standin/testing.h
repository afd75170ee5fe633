// standin/testing.h — the stand-in's test seams: fault injection, object
// accounting, captured message boxes and a manual clock.
//
// These are part of the stand-in's design, not patches: every platform call
// that the program tests for failure can be made to fail here, every counted
// object is accounted for, and a message box can be recorded instead of
// shown. Service-specific seams (rendered frames, injected input) live in the
// headers beside this one.
//
// The seams hold process-wide state. CTest runs each discovered test in a
// process of its own, but a suite may also run whole in one: ResetAll()
// restores the defaults between tests (and ResetWindowLayer() in
// window_testing.h the windows), and object counts, which it keeps, are
// read relative to what they were when a test began.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../windows.h"

namespace standin {

// ---------------------------------------------------------------------------
// Fault injection
//
// Each operation below can be told to fail: the next `skip` calls succeed,
// then `count` calls fail (kForever: every later call), then calls succeed
// again. A failing call returns the platform's failure result (null, a
// non-zero HRESULT, FALSE) and makes nothing.
enum class Op {
  Direct3DCreate9,
  GetAdapterDisplayMode,
  CreateDevice,
  CreateMeshFVF,
  CloneMeshFVF,
  LockVertexBuffer,
  LockIndexBuffer,
  CreateFont,
  RegisterClass,
  CreateWindow,
  // Not a failing call: while it "fails", CloneMeshFVF succeeds but the clone
  // keeps the source mesh's layout, as a library that could not honour the
  // requested one would. It lets a caller's check of the result be reached.
  CloneMeshKeepsLayout,
  Count_,
};
constexpr unsigned kForever = ~0u;

void FailCalls(Op op, unsigned skip = 0, unsigned count = 1);
// How often `op` has been called since the last reset, failed calls included.
unsigned CallCount(Op op);
// The stand-in calls this at the top of each operation above: true means
// "fail this call". It also counts the call.
bool ShouldFail(Op op);

// ---------------------------------------------------------------------------
// Object accounting: every reference-counted object the stand-in makes is
// counted when it is made and when its last reference goes.
enum class Kind { Direct3D, Device, Mesh, Font, Count_ };
struct ObjectCounts {
  unsigned created = 0;
  unsigned destroyed = 0;
  unsigned live() const { return created - destroyed; }
};
ObjectCounts Objects(Kind kind);
void CountCreated(Kind kind);
void CountDestroyed(Kind kind);

// ---------------------------------------------------------------------------
// Message boxes
struct MessageBoxRecord {
  HWND owner = nullptr;
  std::string text;
  std::string caption;
  UINT type = 0;
};
// While capturing, MessageBoxA records the box and returns IDOK at once.
void CaptureMessageBoxes(bool on);
bool CapturingMessageBoxes();
void RecordMessageBox(const MessageBoxRecord& record);
// The boxes recorded since the last call, oldest first; clears the record.
std::vector<MessageBoxRecord> TakeMessageBoxes();

// ---------------------------------------------------------------------------
// Clock: GetTickCount reads a manual clock once one is set.
void SetManualTickCount(DWORD milliseconds);
void AdvanceManualTickCount(DWORD milliseconds);
void UseSystemTickCount();
// The manual value when one is set; otherwise false.
bool ManualTickCount(DWORD* milliseconds);

// Faults, counts of calls, captured boxes and the clock back to their defaults
// (object counts are kept: they describe the whole process).
void ResetAll();

}  // namespace standin
