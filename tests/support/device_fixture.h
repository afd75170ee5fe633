// A real software device on a memory window, made into ViewerState the way
// the program makes its own, and released again after each test: every
// object made in a test must be gone when it ends.
//
// `window`, `direct3d` and `device` are ViewerState's own fields under
// shorter names, so a test may hand the device to the viewer's code, or let
// Destroy release it, and the fixture still releases each object once.
#pragma once

#include <gtest/gtest.h>

#include <d3d9.h>
#include <standin/device_testing.h>
#include <standin/testing.h>
#include <standin/window_testing.h>

#include "object_counts.h"
#include "presentation.h"
#include "vertex.h"

class DeviceFixture : public ::testing::Test {
 protected:
  // The window's client size and the device's presentation parameters.
  explicit DeviceFixture(int width = 160, int height = 120,
                         D3DPRESENT_PARAMETERS presentation = ViewerPresentation())
      : width_(width), height_(height), presentation_(presentation) {}

  void SetUp() override {
    ViewerState = ViewerStateData{};
    window = standin::CreateMemoryWindow(width_, height_);
    ASSERT_NE(window, nullptr);
    direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(direct3d, nullptr);
    ASSERT_EQ(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                     D3DCREATE_SOFTWARE_VERTEXPROCESSING, &presentation_, &device),
              D3D_OK);
    standin::CaptureMessageBoxes(true);
  }

  void TearDown() override {
    if (ViewerState.mesh != nullptr) ViewerState.mesh->Release();
    if (device != nullptr) device->Release();
    if (direct3d != nullptr) direct3d->Release();
    if (window != nullptr) DestroyWindow(window);
    ViewerState = ViewerStateData{};
    for (standin::Kind kind : {standin::Kind::Mesh, standin::Kind::Device, standin::Kind::Direct3D}) {
      EXPECT_EQ(counted(kind).live(), 0u) << "kind " << static_cast<int>(kind);
    }
    standin::ResetAll();
  }

  // Objects made and destroyed since the test began (the fixture is made
  // right before SetUp).
  const ObjectCountsSince counted;

  // The back buffer as it stands now.
  standin::Frame BackBuffer() { return standin::ReadBackBuffer(device); }

  HWND& window = ViewerState.window;
  IDirect3D9*& direct3d = ViewerState.direct3d;
  IDirect3DDevice9*& device = ViewerState.device;

 private:
  int width_;
  int height_;
  D3DPRESENT_PARAMETERS presentation_;
};
